#pragma once
// JSON form of the sound settings, for the preferences file and the pages: keys in the fixed
// order, enumerations as their names (or an object holding only the name, with null), volumes
// as the shortest text of the 32-bit float. Missing keys take defaults; no clamping on read.
#include "audio/audio_settings.hpp"
#include "support/json_codec.hpp"

namespace kivo::audio_engine {

// Enumerations read from a name string or from {"<name>": null}.
template <class E>
struct NamedEnumCodec : json::Enum<E> {
  static void decode(const json::Value& v, E& out) {
    if (v.is_object() && v.as_object().size() == 1 && v.as_object().front().value.is_null()) {
      const auto found = json::Enum<E>::from_name(v.as_object().front().key);
      if (!found) json::throw_unknown_variant(v, json::Enum<E>::variant_list());
      out = *found;
      return;
    }
    json::Enum<E>::decode(v, out);
  }
};

// The codec's (value, name) table from a list of names in value order.
template <class E, std::size_t N>
constexpr std::array<std::pair<E, std::string_view>, N> enum_variants(const std::array<std::string_view, N>& names) {
  std::array<std::pair<E, std::string_view>, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = {static_cast<E>(i), names[i]};
  return out;
}

}  // namespace kivo::audio_engine

template <>
struct kivo::json::Codec<kivo::audio_engine::TypingToneMode>
    : kivo::audio_engine::NamedEnumCodec<kivo::audio_engine::TypingToneMode> {
  using E = kivo::audio_engine::TypingToneMode;
  static constexpr std::string_view name = "TypingToneMode";
  static constexpr auto variants = kivo::audio_engine::enum_variants<E>(kivo::audio_engine::kToneModeNames);
};

template <>
struct kivo::json::Codec<kivo::audio_engine::PianoPieceId>
    : kivo::audio_engine::NamedEnumCodec<kivo::audio_engine::PianoPieceId> {
  using E = kivo::audio_engine::PianoPieceId;
  static constexpr std::string_view name = "PianoPieceId";
  static constexpr auto variants = kivo::audio_engine::enum_variants<E>(kivo::audio_engine::kPianoPieceNames);
};

template <>
struct kivo::json::Codec<kivo::audio_engine::AudioSettings> : kivo::json::Record<kivo::audio_engine::AudioSettings> {
  using S = kivo::audio_engine::AudioSettings;
  static constexpr std::string_view name = "AudioSettings";
  static constexpr auto fields = std::make_tuple(
      kivo::json::field("enabled", &S::enabled).defaulted(),
      kivo::json::field("typingSoundEnabled", &S::typingSoundEnabled).defaulted(),
      kivo::json::field("streamSoundEnabled", &S::streamSoundEnabled).defaulted(),
      kivo::json::field("typingToneMode", &S::typingToneMode).defaulted(),
      kivo::json::field("pianoPiece", &S::pianoPiece).defaulted(),
      kivo::json::field("typingVolume", &S::typingVolume).defaulted(),
      kivo::json::field("interactionVolume", &S::interactionVolume).defaulted());
};
