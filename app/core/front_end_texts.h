#pragma once
// Texts of the terminal and automation front ends that only arise on Linux (long options,
// prompts on a terminal, progress lines, the automation service). Like the other texts, a
// language module may carry them under these ids; until it does, the English text here is used.
// Ranges: terminal 61410-61469, command-line progress and interruption 61470-61489, automation
// 61490-61519.
#include <span>
#include <string_view>

#include "app/core/string_table.h"

namespace sc::app {

// --- Terminal (61410-61469)

// --- Progress and interruption on a terminal (61470-61489)

// --- Automation service (61490-61519)

// CreateSFX refused by the EncryptCreateSFXDisable policy.
inline constexpr int kTextSelfExtractorDisabled = 61490;
// "The automation service cannot reach the session bus: %s"
inline constexpr int kTextAutomationNoBus = 61491;
// "Another automation service already serves %s on the session bus."
inline constexpr int kTextAutomationNameTaken = 61492;
// The session bus address names a network transport.
inline constexpr int kTextAutomationNotLocal = 61493;

// The built-in English texts of this file, ordered by id.
std::span<const TextEntry> FrontEndEnglishTexts();
// The English text of one of these ids; empty when there is none.
std::string_view FrontEndEnglishText(int id);

}  // namespace sc::app
