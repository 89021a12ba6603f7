/*
 * Sorts an open handle by its type first and asks for attributes only on a disk, so info stays
 * untouched for pipes and devices.
 */
#include "FileKindPlatform.h"

namespace os {

FileKind KindOfHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info) {
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE)
        return FileKind::Pipe;
    if (type != FILE_TYPE_DISK)
        return FileKind::Device;
    if (!GetFileInformationByHandle(handle, &info))
        return FileKind::Unknown;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileKind::Folder;
    return FileKind::Regular;
}

} // namespace os
