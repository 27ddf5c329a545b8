#pragma once
// The platform layer: every desktop service the program uses, one small interface each. Behaviour
// code receives a Platform and never reaches the desktop any other way.
#include "platform/accessibility.hpp"
#include "platform/audio_output.hpp"
#include "platform/geometry.hpp"
#include "platform/keychain.hpp"
#include "platform/page_bridge.hpp"
#include "platform/pasteboard.hpp"
#include "platform/scheduler.hpp"
#include "platform/services.hpp"
#include "platform/shortcuts.hpp"
#include "platform/tray.hpp"
#include "platform/windows.hpp"
#include "platform/workspace.hpp"

namespace kivo::platform {

// Non-owning view of one backend's services; the backend object owns them and outlives every user.
struct Platform {
  Scheduler& scheduler;
  Process& process;
  WindowSystem& windows;
  PageBridge& bridge;
  Menus& menus;
  GlobalShortcuts& shortcuts;
  LaunchAtLogin& login_item;
  Launcher& launcher;
  Pasteboard& pasteboard;
  Keyboard& keyboard;
  Workspace& workspace;
  InputState& input;
  Accessibility& accessibility;
  Keychain& keychain;
  std::shared_ptr<AudioOutput> audio;

  support::Clock& clock() const { return scheduler.clock(); }
};

}  // namespace kivo::platform
