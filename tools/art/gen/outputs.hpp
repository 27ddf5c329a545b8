#pragma once
// The generator's products. Each writes its files and throws std::runtime_error on failure.
#include <string>
#include <vector>

namespace kivo::art {

// Every clip (or the named ones) of one skin as <dir>/<clip>.webp, rendered on `threads` threads.
void write_sheets(const std::string& skin, const std::string& dir, const std::vector<std::string>& clips,
                  unsigned threads);
void write_face_atlas(const std::string& path);
// head_table.json and face_masks.json.
void write_head_data(const std::string& dir);
// contact_sheet.png (first frame of every clip of every skin) and idle_strip.png.
void write_preview(const std::string& dir);

}  // namespace kivo::art
