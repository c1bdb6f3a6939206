#pragma once
// The password history file (module "SCLOG"): every archive the user creates is recorded with
// its password, encrypted under a separate history password.
//
// Layout: a 242-byte header, then 420-byte entries up to the end of the file.
//   Header (integers little-endian):
//     0    64  signature "Dravens Ironvault Sealedchamber " + 0x1A, zero fill (not checked)
//     64    2  version: 2 (1 means the file uses AES-128 whatever the algorithm field says)
//     66   32  the reference block encrypted under the history password
//     98   16  IV, random at creation, the starting chaining value of every encryption
//     114   2  algorithm: 15 (AES-256); 0 counts as 15
//     116 126  reserved, zero
//   Entry: big-endian ciphertext length (always 416), then the 412-byte HistoryEntry plus four
//   zero bytes, encrypted as one CBC message from the header IV. Entries are not chained, so
//   two equal records give equal ciphertext.
// Keys come from the engine's buffer encryption under a password (AES-256: SHA-512 derivation,
// 30000 iterations, zero salt; AES-128: the SHA-1 stretch with factor 2000 and the header IV).
//
// Each operation opens the file, works and closes it. A new file is created with mode 0600 and
// appears complete (header and first entry) or not at all.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/archive_keys.h"
#include "history/history_entry.h"
#include "history/history_status.h"
#include "platform/status.h"

namespace sc::history {

// Results of this module besides 0 (HistoryError), DTWERR_FIO_ACCESS (4102, the file layer
// refused access), DTWERR_OPEN (-30064, any other open failure), DTWERR_NOT_FOUND (-30065, no file
// to read) and the engine's buffer encryption codes, which are returned unchanged.

// Read, CheckPassword and AddEntry without a path; AddEntry also without an entry.
inline constexpr Status kHistoryNoPath = AsStatus(HistoryError::kNoPath);
// Read and CheckPassword without a password.
inline constexpr Status kHistoryNoPassword = AsStatus(HistoryError::kNoPassword);
// One number, named for each use: CheckPassword without its flag, AddEntry without a password.
inline constexpr Status kHistoryNoFlag = AsStatus(HistoryError::kThirdArgumentMissing);
inline constexpr Status kHistoryAddNoPassword = AsStatus(HistoryError::kThirdArgumentMissing);
inline constexpr Status kHistoryShortRead = AsStatus(HistoryError::kShortRead);
inline constexpr Status kHistoryWriteFailed = AsStatus(HistoryError::kWriteFailed);
inline constexpr Status kHistoryWrongPassword = AsStatus(HistoryError::kWrongPassword);
inline constexpr Status kHistoryEndOfFile = AsStatus(HistoryError::kEndOfFile);  // internal

// The engine's buffer decryption status for a length that is not a multiple of 16 (not a
// HistoryError, though Read passes it on); also used here for an entry length above
// kEntryBufferSize.
inline constexpr Status kHistoryBadLength = kUtilBadLength;

inline constexpr std::size_t kHeaderSize = 242;
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kVersionOffset = 64;
inline constexpr std::size_t kReferenceOffset = 66;
inline constexpr std::size_t kReferenceSize = 32;
inline constexpr std::size_t kIvOffset = 98;
inline constexpr std::size_t kIvSize = 16;
inline constexpr std::size_t kAlgorithmOffset = 114;
inline constexpr std::uint16_t kHeaderVersion = 2;
inline constexpr std::uint16_t kLegacyVersion = 1;  // AES-128 file

inline constexpr std::size_t kEntryCipherSize = 416;  // 412 rounded up to the block size
inline constexpr std::size_t kEntryLengthSize = 4;
inline constexpr std::size_t kEntryRecordSize = kEntryLengthSize + kEntryCipherSize;  // 420
// Largest entry ciphertext a reader accepts; larger lengths are rejected as a decryption failure.
inline constexpr std::size_t kEntryBufferSize = 428;

inline constexpr char kSignature[] = "Dravens Ironvault Sealedchamber \x1a";

// The constant whose encryption under the history password identifies that password.
inline constexpr std::array<std::uint8_t, kReferenceSize> kReferenceBlock = {
    0x3b, 0x9e, 0x14, 0xc7, 0x52, 0xa0, 0x6d, 0x1f, 0x88, 0xe3, 0x27, 0x5c, 0x90, 0x4b, 0xd2, 0x71,
    0x0e, 0xa6, 0x39, 0xf4, 0x63, 0x1d, 0xc8, 0x95, 0x2a, 0x7e, 0xb0, 0x46, 0xdf, 0x08, 0x5b, 0x00};

// Appends every entry of the file to `list`, in file order. The password is the history password
// as the engine takes passwords (zero-terminated Windows-1252). 0; -1 no path; -2 no password;
// -30065 no such file; -30074 wrong password; -25 header or entry cut short; an entry that fails
// to decrypt ends the read with its code (kHistoryBadLength, -2 as well, for a bad entry length),
// the entries before it staying in the list.
[[nodiscard]] Status Read(const char* path, const char* password, std::vector<HistoryEntry>& list);

// 0 with *right = 1 (right) or 0 (wrong password); -1 no path, -2 no password, -3 no flag
// (kThirdArgumentMissing); otherwise the failure of opening the file (-30065, -25, ...).
[[nodiscard]] Status CheckPassword(const char* path, const char* password, int* right);

// Appends one entry, creating the file (mode 0600, fixing its password) when it does not exist.
// The key is derived once: the password check's key encrypts the entry as well.
// 0; -1 no path or no entry; -3 no password (kThirdArgumentMissing); -30074 wrong password (nothing
// written); -25 header cut short; -26 write failure (the file is cut back to its previous end; a
// new file does not appear); 4102 while another of our processes is appending (the file is opened
// denying other writers); -30064 other open or creation failures.
[[nodiscard]] Status AddEntry(const HistoryEntry* entry, const char* path, const char* password);

}  // namespace sc::history
