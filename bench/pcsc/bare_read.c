/* The floor of `quorvaine-cli read` through the PC/SC reader: the same six
 * PC/SC calls (a context, the list of readers, a connection to the first one,
 * READ BINARY FF B0 00 00 04, the disconnection, the release) from a bare C
 * program, which prints the four bytes of the code on a line. Exit status 0
 * only when the card answered them with 90 00 and the line was written. */
#include <winscard.h>

#include <stdio.h>
#include <stdlib.h>

int main(void) {
    SCARDCONTEXT context;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, NULL, NULL, &context) != SCARD_S_SUCCESS)
        return 1;
    char names[1024];
    DWORD size = sizeof names;
    SCARDHANDLE card;
    DWORD protocol;
    int status = 1;
    if (SCardListReaders(context, NULL, names, &size) == SCARD_S_SUCCESS &&
        SCardConnect(context, names, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                     &card, &protocol) == SCARD_S_SUCCESS) {
        const BYTE command[] = {0xFF, 0xB0, 0x00, 0x00, 0x04};
        BYTE reply[258];
        DWORD length = sizeof reply;
        if (SCardTransmit(card, protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1,
                          command, sizeof command, NULL, reply, &length) == SCARD_S_SUCCESS &&
            length == 6 && reply[4] == 0x90 && reply[5] == 0x00 &&
            printf("%.4s\n", (const char *)reply) == 5 && fflush(stdout) == 0)
            status = 0;
        SCardDisconnect(card, SCARD_LEAVE_CARD);
    }
    SCardReleaseContext(context);
    return status;
}
