/*
 * Holds compile-time constants only; it runs no code and keeps no state. Each value is inline
 * constexpr, so the source files that include the header share one definition, and a changed value
 * reaches them when they are rebuilt. Lengths are doubles, scores are bytes, and durations take
 * their type from the literal that sets them.
 */
#pragma once
// The numbers of perching in one place: distances in screen points, times on the monotonic clock.
#include <chrono>
#include <cstdint>

namespace kivo::window_perch::tuning {

using namespace std::chrono_literals;

// Flight.
inline constexpr double kHorizontalStiffness = 48.0;
inline constexpr double kSettleDistance = 0.35;
inline constexpr double kSettleSpeed = 12.0;
inline constexpr double kSameTargetThreshold = 2.2;
inline constexpr double kOtherTargetThreshold = 3.5;
inline constexpr double kGlideReach = 64.0;
inline constexpr double kHopDrop = 180.0;
inline constexpr double kFarFlight = 240.0;

// Observation.
inline constexpr std::uint8_t kDroppedScore = 44;
// Scores are bytes and rise 44, 65, 70, 85 for dropped, cacheable, strong and fast path. The
// cacheable mark is listed after the strong one although it is lower.
inline constexpr std::uint8_t kStrongScore = 70;
inline constexpr std::uint8_t kCacheableScore = 65;
inline constexpr std::uint8_t kFastPathScore = 85;
inline constexpr double kBoxTolerance = 8;
inline constexpr double kGrowth = 12;
inline constexpr double kClickMarginX = 22;
inline constexpr double kClickMarginY = 20;
inline constexpr double kLiftTolerance = 4;
inline constexpr auto kClickKeep = 1480ms;
inline constexpr auto kDetectionPeriod = 200ms;
inline constexpr auto kClickDetectionPeriod = 38ms;
inline constexpr auto kRescanPeriod = 1400ms;
inline constexpr auto kFastProbePeriod = 28ms;
inline constexpr auto kCacheLife = 4500ms;
inline constexpr auto kTypingRecency = 900ms;
inline constexpr auto kControlFocusGrace = 4500ms;

// Holds.
inline constexpr auto kEngagementLife = 12s;
inline constexpr auto kMissingGrace = 320ms;
// A whole-second literal mixes exactly with the millisecond values around it. A fraction has to be
// written in milliseconds, as with 1200ms: 1.2s would be a floating-point duration, which does not
// convert implicitly to an integer one.
inline constexpr auto kClickHold = 5s;
inline constexpr auto kRestoreWindow = 1200ms;
inline constexpr auto kQuietEnd = 260ms;
inline constexpr auto kCastStartHold = 6s;
inline constexpr auto kCastEndHold = 3s;
inline constexpr auto kCastWindowAfterEnd = 3500ms;
inline constexpr auto kPanelHideHold = 3s;
inline constexpr auto kPointerHold = 1800ms;
inline constexpr auto kSyntheticWindow = 1200ms;
inline constexpr auto kSyntheticFreeze = 2200ms;
inline constexpr std::uint32_t kSyntheticBurst = 4;

// Rim drag.
inline constexpr double kTearOffX = 220;
inline constexpr double kTearOffY = 56;
inline constexpr double kFollowFactor = 0.18;
inline constexpr double kFollowLimit = 10;
inline constexpr double kDropNearY = 36;
inline constexpr double kDropNearX = 24;
inline constexpr double kReleaseStiffness = 54;
inline constexpr auto kRecentRelease = 3s;
inline constexpr auto kReperchHold = 4s;
inline constexpr auto kQuietAfterDrop = 1200ms;

}  // namespace kivo::window_perch::tuning
