/*
 * Maps a connection error code to the text shown to the user; the switch covers codes 1 to 6 and
 * 11 to 25.
 */
#include "meters/transport/ConnectionErrors.h"

namespace kestrion {

std::u16string GetConnectionErrorText(int code) {
    // Codes without a case, among them kConnectionNoError (-1), 7 to 10 and kStatusMeterFlagged
    // (50), reach the default text, so a flagged condition passed here reads as an unknown error.
    switch (code) {
        case 1:
            return u"Connection Error: Parameters not set";
        case 2:
            return u"Connection Error: Port Number argument not valid";
        case 3:
            return u"Connection Error: Parity argument not valid";
        case 4:
            return u"Connection Error: Baud-Rate argument not valid";
        case 5:
            return u"Connection Error: Data-bits argument not valid";
        case 6:
            return u"Connection Error: Stop-bits argument not valid";
        case 11:
            return u"Connection Error: Connection failed to open";
        case 12:
            return u"Connection Error: Event creation unsuccessful";
        // 13 and 14 are also the codes CheckTq6PacketLengths returns for a bad command or reply
        // length, before anything is sent.
        case 13:
            return u"Connection Error: Transmission failed";
        case 14:
            return u"Connection Error: Received buffer is invalid ";
        case 15:
            return u"Connection Error: Connection is not opened ";
        case 16:
            return u"Connection Error: Error while setting the interrupt mask ";
        case 17:
            return u"Connection Error: Device not responding";
        case 18:
            return u"Connection Error: Failed to set the Timeout";
        case 19:
            return u"Connection Error: Failed to handle communication event proper";
        case 20:
            return u"Connection Error: Failed to Configure the device";
        case 21:
            return u"Connection Error: Failed to recover the usb descriptor";
        case 22:
            return u"Connection Error: Failed to open USB communication pipes";
        case 23:
            return u"Connection Error: Failed to start asynchronous transfer";
        case 24:
            return u"Connection Error: Device is busy!";
        case 25:
            return u"Connection Error: The device was disconnected.";
        default:
            return u"Connection Error: Unknown Error";
    }
}

}  // namespace kestrion
