/*
 * Walks every frame of the catalogue once and builds two JSON texts side by side, one row per
 * frame and a list of face masks. A row points to its mask by position in that list, so the two
 * files belong together and must come from the same run. Both texts are complete before the first
 * write, so an exception while they are built leaves existing files alone.
 */
#include <cstdio>
#include <string>

#include "../clips/catalogue.hpp"
#include "../core/frame.hpp"
#include "../core/image_io.hpp"
#include "outputs.hpp"

namespace kivo::art {

namespace {

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  // Small negatives such as -0.04 print as -0.0; this keeps a single spelling of zero.
  if (s == "-0.0") s = "0.0";
  return s;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

void write_head_data(const std::string& dir) {
  // Masks come from the classic skin; every skin shares the pose geometry, so they fit all four.
  const Palette& pal = skins()[0];
  std::string table = "{\n  \"stage\": [180, 220],\n  \"clips\": {\n";
  std::string masks = "{\n  \"tile\": [104, 62],\n  \"masks\": [\n";
  int mask_count = 0;
  const auto& clips = catalogue();
  for (size_t c = 0; c < clips.size(); ++c) {
    const ClipInfo& clip = clips[c];
    table += "    \"" + std::string(clip.name) + "\": [\n";
    for (int i = 0; i < clip.frames; ++i) {
      const Pose pose = clip_pose(clip.name, i);
      const HeadRow row = head_row(pose);
      std::string mask = "null";
      // A row with a clip line gets null and uses up no index: if only the second of the first
      // three frames has one, they store 0, null and 1.
      if (!row.clip_line) {
        mask = std::to_string(mask_count);
        std::string rects;
        for (const auto& r : face_mask(pose, pal)) {
          if (!rects.empty()) rects += ", ";
          rects += "[" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
                   std::to_string(r.h) + "]";
        }
        masks += std::string(mask_count ? ",\n" : "") + "    [" + rects + "]";
        ++mask_count;
      }
      table += "      [" + num(row.x) + ", " + num(row.y) + ", " + num(row.angle) + ", " +
               (row.clip_line ? num(*row.clip_line) : "null") + ", " + mask + "]" +
               (i + 1 < clip.frames ? ",\n" : "\n");
    }
    table += std::string("    ]") + (c + 1 < clips.size() ? ",\n" : "\n");
  }
  table += "  }\n}\n";
  masks += "\n  ]\n}\n";
  write_file(dir + "/head_table.json", bytes_of(table));
  write_file(dir + "/face_masks.json", bytes_of(masks));
}

}  // namespace kivo::art
