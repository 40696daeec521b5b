#include "Tcp.h"

namespace modbus::tcp {

Header ReadHeader(FrameReader frame) {
    Header h;
    h.Transaction = frame.Word(TransactionAt);
    h.Protocol = frame.Word(ProtocolAt);
    h.Length = frame.Word(LengthAt);
    h.Unit = frame[UnitAt];
    return h;
}

void WriteHeader(FrameWriter frame, const Header& header) {
    frame.SetWord(TransactionAt, header.Transaction);
    frame.SetWord(ProtocolAt, header.Protocol);
    frame.SetWord(LengthAt, header.Length);
    frame.Set(UnitAt, header.Unit);
}

Header HeaderFor(uint16_t transaction, uint8_t unit, int pduLength) {
    Header h;
    h.Transaction = transaction;
    h.Length = static_cast<uint16_t>(pduLength + 1);
    h.Unit = unit;
    return h;
}

HeaderFault CheckHeader(FrameReader frame) {
    if (frame.Word(ProtocolAt) != 0) return HeaderFault::ProtocolNotZero;
    if (frame[LengthAt] != 0) return HeaderFault::LengthHighByteNotZero;
    return HeaderFault::None;
}

} // namespace modbus::tcp
