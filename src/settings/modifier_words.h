#pragma once
// The options that change how a job runs (--verify, --range=SSSS-EEEE) may
// stand anywhere in the command tail: like device paths they are taken out
// of it before the job reads its words, so that their letters and digits
// never count as keywords or numbers. Only these two are known here.

#include <string>
#include <string_view>

#include "settings/settings.h"

namespace romsend {

struct ModifiedTail {
  Settings modifiers;  // only verify and range are set
  std::string rest;    // the tail without those words
};

ModifiedTail takeModifierWords(std::string_view commandTail);

}  // namespace romsend
