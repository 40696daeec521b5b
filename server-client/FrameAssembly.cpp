/*
 * Peeks before it consumes, so a partial frame stays in the stream until a later read event finds
 * it whole.
 */
#include "FrameAssembly.h"

#include "Tcp.h"

#include <utility>

namespace tcp = modbus::tcp;

TAssembledFrame AssembleFrame(TServerConnection& c, TByteStream& stream, bool postponeReply) {
    const modbus::FrameReader buffer(c.ReceiveBuffer.data(), c.ReceiveBuffer.size());
    const int peeked = stream.Read(c.ReceiveBuffer.data(), FrameBufferSize, true);
    // A read event whose bytes an earlier event already took finds nothing.
    if (peeked == TByteStream::NothingWaiting) return {};
    c.PacketSize = peeked;
    if (c.PacketSize < tcp::PrefixSize) return {};

    if (tcp::CheckHeader(buffer) != tcp::HeaderFault::None)
        return {TFrameStep::BadHeader, c.PacketSize};

    const int need = tcp::ReadHeader(buffer).FrameLength();
    // With 9 bytes of a 12-byte frame waiting, nothing is consumed; the next event peeks from the
    // frame's start again.
    if (c.PacketSize < need) return {};
    const int count = stream.Read(c.ReceiveBuffer.data(), need, false);
    if (count <= 0) return {};
    c.PacketSize = count;
    c.BytesReceived += static_cast<uint64_t>(count);

    if (!postponeReply) return {TFrameStep::Process, count};
    // Frames of 12 and then 15 bytes: the first is held back, and the second takes its place while
    // the held 12 bytes are processed.
    c.PacketSize = c.PostponedLength;
    c.PostponedLength = count;
    std::swap(c.ReceiveBuffer, c.PostponedFrame);
    if (c.FirstFrame) {
        c.FirstFrame = false;
        return {TFrameStep::HeldBack, 0};
    }
    return {TFrameStep::Process, c.PacketSize};
}
