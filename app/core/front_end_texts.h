#pragma once
// Texts of the terminal and automation front ends that only arise on Linux (long options,
// prompts on a terminal, progress lines, the automation service). Like the other texts, a
// language module may carry them under these ids; until it does, the English text here is used.
// Ranges: terminal 61410-61469, command-line progress and interruption 61470-61489, automation
// 61490-61519, desktop keyring 61540-61549.
#include <span>
#include <string_view>

#include "app/core/string_table.h"

namespace sc::app {

// --- Terminal (61410-61469)
inline constexpr int kTextLongOptions = 61410;
inline constexpr int kTextVersion = 61411;
inline constexpr int kTextOptionNeedsArchive = 61412;
inline constexpr int kTextOneOperation = 61413;
inline constexpr int kTextNoPasswordNoTerminal = 61414;
inline constexpr int kTextPromptPassword = 61415;
inline constexpr int kTextPromptNewPassword = 61416;
inline constexpr int kTextPromptConfirm = 61417;
inline constexpr int kTextPromptHistory = 61418;
inline constexpr int kTextPromptNewHistory = 61419;
inline constexpr int kTextPromptOverwrite = 61420;
inline constexpr int kTextAnswersAll = 61421;
inline constexpr int kTextAnswersCancel = 61422;
inline constexpr int kTextAnswersYesNo = 61423;
inline constexpr int kTextNotReplaced = 61424;
inline constexpr int kTextTestPassed = 61425;
inline constexpr int kTextTestDamagedEntry = 61426;
inline constexpr int kTextTestOlderFormat = 61427;
inline constexpr int kTextColumnSize = 61428;
inline constexpr int kTextColumnStored = 61429;
inline constexpr int kTextColumnAlgorithm = 61430;
inline constexpr int kTextColumnCompression = 61431;
inline constexpr int kTextColumnDate = 61432;
inline constexpr int kTextColumnName = 61433;
inline constexpr int kTextCompressionNone = 61434;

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

// --- Desktop keyring (61540-61549)
// Label of the remembered history password in the keyring, as the keyring's manager lists it.
inline constexpr int kTextKeyringHistoryLabel = 61540;
// The keyring is locked, refused the password or did not answer (status 4618).
inline constexpr int kTextKeyringRefused = 61541;

// The built-in English texts of this file, ordered by id.
std::span<const TextEntry> FrontEndEnglishTexts();
// The English text of one of these ids; empty when there is none.
std::string_view FrontEndEnglishText(int id);

}  // namespace sc::app
