#pragma once

namespace settingslock {

/// Removes the settings store's lock file when nobody holds it any more: a
/// process killed while writing its settings leaves one behind, sometimes
/// empty, and the store would then wait 30 s before its first write. A lock
/// that a live process holds is left alone. True when a lock was taken over.
/// Call once at start, after the application identity is set.
bool takeOverStale();

} // namespace settingslock
