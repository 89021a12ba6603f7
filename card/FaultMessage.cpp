// The text of a fault inside a reader library's entry, the same on every
// platform.
#include "EntryGuard.h"

#include "DynamicLibrary.h"

#include "os/Hex.h"


namespace {

// The fault messages, as Windows-1252 bytes.
namespace Texts {
const char AccessViolation[] = "Violation d'acc\xE8s";
const char IllegalInstruction[] = "Instruction ill\xE9gale";
// The literal is split because a hex escape takes every hex digit after it: unsplit, the final e
// would join \xE9 and make a value too large for a char. The same split guards the b, e and c that
// follow \xE9 in the texts below.
const char PrivilegedInstruction[] = "Instruction privil\xE9gi\xE9"
                                     "e";
const char DivisionByZero[] = "Division par z\xE9ro";
const char Overflow[] = "D\xE9passement de capacit\xE9";
const char FloatingPoint[] = "Op\xE9ration en virgule flottante incorrecte";
const char StackOverflow[] = "D\xE9"
                             "bordement de pile";
const char AtAddress[] = " \xE0 l'adresse ";
const char InModule[] = " dans le module '";
const char OutsideModules[] = " hors de tout module";
const char Entry[] = " (entr\xE9"
                     "e ";
const char Read[] = "Lecture";
const char Write[] = "Ecriture";
const char Execute[] = "Ex\xE9"
                       "cution";
const char OfAddress[] = " de l'adresse ";
} // namespace Texts

// With no default label, a compiler can warn when a new kind has no text here.
const char *NameOf(EntryFault::Kind kind) {
    switch (kind) {
    case EntryFault::Kind::AccessViolation:
        return Texts::AccessViolation;
    case EntryFault::Kind::IllegalInstruction:
        return Texts::IllegalInstruction;
    case EntryFault::Kind::PrivilegedInstruction:
        return Texts::PrivilegedInstruction;
    case EntryFault::Kind::DivisionByZero:
        return Texts::DivisionByZero;
    case EntryFault::Kind::Overflow:
        return Texts::Overflow;
    case EntryFault::Kind::FloatingPoint:
        return Texts::FloatingPoint;
    case EntryFault::Kind::StackOverflow:
        return Texts::StackOverflow;
    }
    // Reached only by a value outside the enumerators; it keeps the result non-null for the
    // std::string built from it.
    return Texts::AccessViolation;
}

// Null for Unknown tells FaultMessage to leave out the sentence about the access.
const char *NameOf(EntryFault::Access access) {
    switch (access) {
    case EntryFault::Access::Read:
        return Texts::Read;
    case EntryFault::Access::Write:
        return Texts::Write;
    case EntryFault::Access::Execute:
        return Texts::Execute;
    case EntryFault::Access::Unknown:
        break;
    }
    return nullptr;
}

// An address with all of a pointer's hex digits, as the platform shows them.
std::string Hex(std::uintptr_t address) { return os::Hex(address, static_cast<int>(2 * sizeof address)); }

} // namespace

// Joins the pieces in French word order. A read fault inside module M during entry E gives
// "Violation d'accès à l'adresse X dans le module 'M' (entrée E). Lecture de l'adresse Y", where X
// is fault.address and Y is fault.accessed. The entry must not be null, since it becomes a
// std::string.
std::string FaultMessage(const char *entry, const EntryFault &fault) {
    std::string message = NameOf(fault.kind);
    message += Texts::AtAddress + Hex(fault.address);
    const std::string module = dynlib::ModuleNameAt(fault.address);
    if (module.empty())
        message += Texts::OutsideModules;
    else
        message += Texts::InModule + module + "'";
    message += Texts::Entry + std::string(entry) + ")";
    // The other kinds have no accessed address to report, so their message ends at the closing
    // parenthesis.
    if (fault.kind == EntryFault::Kind::AccessViolation)
        if (const char *access = NameOf(fault.access))
            message += ". " + std::string(access) + Texts::OfAddress + Hex(fault.accessed);
    return message;
}
