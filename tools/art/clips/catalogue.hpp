#pragma once
// The 58 clips of the character, with frame counts and rates, and the pose of every frame.
#include <functional>
#include <string_view>
#include <vector>

#include "../core/pose.hpp"

namespace kivo::art {

struct ClipInfo {
  std::string_view name;
  int frames = 0;
  int fps = 0;
  bool loop = false;
};

// In a fixed order; every skin renders every clip.
const std::vector<ClipInfo>& catalogue();
const ClipInfo* find_clip(std::string_view name);
int total_frames();

// The pose of frame `index` of a clip (index < frames). Unknown clips get the idle pose.
Pose clip_pose(std::string_view name, int index);

// Clip functions take the frame index and count; each family registers its clips.
using PoseFn = std::function<Pose(int index, int frames)>;
struct ClipPoses {
  std::string_view name;
  PoseFn fn;
};
std::vector<ClipPoses> state_clips();     // idle, typing, dancing, browsing, ... and their transitions
std::vector<ClipPoses> ledge_clips();     // peeking over a rim
std::vector<ClipPoses> reaction_clips();  // one-shots: pat, poke, dizzy, wave ...
std::vector<ClipPoses> motion_clips();    // lifted, landing, walking

}  // namespace kivo::art
