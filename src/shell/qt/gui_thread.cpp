/*
 * Holds one atomic flag, readable from any thread, that is set and never cleared.
 */
#include "gui_thread.h"

#include <atomic>

namespace velmora::shell {
namespace {
std::atomic<bool> closing{false};
}

bool gui_closing() { return closing.load(); }
void set_gui_closing() { closing.store(true); }

}  // namespace velmora::shell
