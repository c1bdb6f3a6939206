#pragma once
// Wipe with a hook after every overwrite pass, so tests can inspect the overwritten content
// through a descriptor they opened beforehand (the content is cut to 0 before the delete).
#include "platform/status.h"

namespace sc::fio {

// Called after pass `pass` (1-based) has been written and synced, before the next one starts.
using WipePassObserver = void (*)(int pass, void* context);

[[nodiscard]] Status WipeObserved(const char* name, int passes, WipePassObserver observer,
                                  void* context);

}  // namespace sc::fio
