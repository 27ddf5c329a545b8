#pragma once
// The reader of the companion configuration files, held in the shared application state. Early
// form: it knows only whether the built-in default file has been seeded; the companion
// configuration work adds the reading.
namespace kivo::companion_config {

class ConfigReader {
 public:
  bool default_seeded() const { return default_seeded_; }
  void mark_default_seeded() { default_seeded_ = true; }

 private:
  bool default_seeded_ = false;
};

}  // namespace kivo::companion_config
