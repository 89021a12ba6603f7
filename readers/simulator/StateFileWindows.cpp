// The state file on Windows: where it is, and saved atomically with the owner
// and read-only checks.
#include "StateFile.h"

#include "Report.h"
#include "SimulatorSettings.h"
#include "StateFileCommon.h"

#include "os/Environment.h"
#include "os/FileKindPlatform.h"
#include "os/SystemText.h"
#include "os/Utf8Path.h"
#include "os/Utf8.h"
#include "readers/common/ReaderSettingsFile.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace simulator {

namespace {

bool Missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// What a handle is, or nothing for a file on disk.
const char *KindOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info) {
    const os::FileKind kind = os::KindOfHandle(handle, info);
    return kind == os::FileKind::Regular ? nullptr : os::KindWords(kind);
}

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION &info) {
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::string SidText(PSID sid) {
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "unknown";
    const std::string utf8 = os::Utf8Of(text);
    LocalFree(text);
    return utf8;
}

// Whether the process's user owns a file (or its default owner does, as the
// administrators' group owns what an elevated administrator makes), and the
// owner's SID as text when another does. Nothing when it cannot be told.
std::optional<std::string> ForeignOwner(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    bool ours = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<unsigned char> buffer(size);
            if (size && GetTokenInformation(token, kind, buffer.data(), size, &size)) {
                PSID sid = kind == TokenUser
                               ? reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid
                               : reinterpret_cast<TOKEN_OWNER *>(buffer.data())->Owner;
                ours = ours || EqualSid(sid, owner);
            }
        }
        CloseHandle(token);
    }
    std::optional<std::string> foreign;
    if (!ours)
        foreign = SidText(owner);
    LocalFree(descriptor);
    return foreign;
}

// Another program reading the card holds its file open for a moment: Wine
// refuses to replace a file that anyone has open, whatever the sharing, and
// Windows one open without delete sharing. The moment passes, so the replace
// is tried again for up to a second (a pause being at least a tick of the
// system's clock) before the write fails.
bool ReplaceWith(const fs::path &temporary, const fs::path &target, DWORD &error) {
    const ULONGLONG deadline = GetTickCount64() + 1000;
    while (!MoveFileExW(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            GetTickCount64() >= deadline)
            return false;
        Sleep(2);
    }
    return true;
}

} // namespace

std::optional<fs::path> CardStatePath() {
    if (const auto file = readerconf::Setting(SettingNames::StateFile))
        return os::PathOfUtf8(*file);
    if (const auto local = os::EnvironmentValue("LOCALAPPDATA"))
        return os::PathOfUtf8(*local) / "simulated-reader" / "card";
    if (const auto profile = os::HomeFolder())
        return os::PathOfUtf8(*profile) / "AppData" / "Local" / "simulated-reader" / "card";
    // Never a shared folder such as the temporary one.
    Report("no folder of the user's own to keep the card in (LOCALAPPDATA and USERPROFILE "
           "are unset): the card is kept in memory only and writing fails; set "
           "SIMREADER_STATE_FILE or LOCALAPPDATA");
    return std::nullopt;
}

bool SaveCardCode(const fs::path &file, const CardCode &code) {
    fs::path target = file;
    // Opened as the system opens it, following a link to its target (the
    // user's own way of keeping the card elsewhere), so that it is the target
    // that gets looked at and replaced.
    HANDLE existing = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const char *kind = KindOf(existing, info);
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (kind == nullptr && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // The final path, as long as it is, in the \\?\ form the wide
            // calls take beyond MAX_PATH.
            std::wstring resolved(MAX_PATH, L'\0');
            DWORD length = GetFinalPathNameByHandleW(existing, resolved.data(),
                                                     static_cast<DWORD>(resolved.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length >= resolved.size()) {
                resolved.resize(length + 1);
                length = GetFinalPathNameByHandleW(existing, resolved.data(),
                                                   static_cast<DWORD>(resolved.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            }
            if (length == 0 || length >= resolved.size()) {
                CloseHandle(existing);
                return Refuse("cannot follow the link " + Quoted(file) + "; " + WhatToDo);
            }
            resolved.resize(length);
            target = fs::path(resolved);
        }
        const std::optional<std::string> owner = kind ? std::nullopt : ForeignOwner(existing);
        CloseHandle(existing);
        // Never anything but a regular file of the user's own: a folder or a
        // device is left alone, and another user's file is theirs.
        if (kind != nullptr)
            return Refuse(Quoted(target) + " is " + kind +
                          ", not a regular file, and is left as it is; " + WhatToDo);
        if (owner)
            return Refuse(Quoted(target) + " belongs to another user (SID " + *owner +
                          ") and is left as it is; " + WhatToDo);
        if (SizeOf(info) > MaxStateFileBytes)
            return Refuse(Quoted(target) + " holds " + std::to_string(SizeOf(info)) +
                          " bytes, more than a card state, and is left as it is; " + WhatToDo);
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            return Refuse(ReadOnly(target, "clear its read-only attribute"));
    } else if (const DWORD error = GetLastError(); !Missing(error)) {
        return Refuse("cannot look at " + Quoted(target) + ": " + os::SystemText(error));
    } else if (const DWORD attributes = GetFileAttributesW(target.c_str());
               attributes != INVALID_FILE_ATTRIBUTES) {
        // There, yet it cannot be opened: a link that leads nowhere.
        return Refuse(Quoted(file) + " is a link that leads nowhere; " + WhatToDo);
    }

    const fs::path folder = FolderOf(target);
    std::error_code ignored;
    fs::create_directories(folder, ignored);

    // Made before the temporary file is, so that no failure comes between
    // its creation and its removal but the file calls'.
    const std::string text = StateText(code);
    fs::path temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder / TemporaryName(target);
        handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        if (handle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
            error != ERROR_ALREADY_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return Refuse("cannot create a file in " + Quoted(folder) + ": " + os::SystemText(error));
    DWORD written = 0;
    const bool ok =
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size() && FlushFileBuffers(handle);
    error = GetLastError();
    CloseHandle(handle);
    if (!ok) {
        DeleteFileW(temporary.c_str());
        return Refuse("cannot write to " + Quoted(temporary) + ": " + os::SystemText(error));
    }
    if (!ReplaceWith(temporary, target, error)) {
        DeleteFileW(temporary.c_str());
        return Refuse("cannot replace " + Quoted(target) + ": " + os::SystemText(error));
    }
    return true;
}

} // namespace simulator
