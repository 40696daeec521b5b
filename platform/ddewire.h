// What the DDE server and its clients share: the messages on the wire and the
// endpoints in the user's private folder.
//
// A message is a 32-bit little-endian payload length followed by the payload:
// one type byte, then the fields of that type, each a 16-bit little-endian
// length and that many bytes of UTF-8. An error reply has a code byte before
// its fields. A payload that is empty, longer than MaxPayload, of an unknown
// type or not exactly filled by its fields is malformed.
//
// Every running server has its own endpoint, a socket named after the folded
// service name and a sequence number. Registration runs under a lock in the
// folder and takes a number above every endpoint that exists, so the lowest
// number of a service is the instance registered first.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ddewire {

enum class Msg : uint8_t {
    // Client to server; every one carries the topic name first.
    Topic = 1,    // topic: does it exist? Ack or Error
    Request = 2,  // topic, item: Data or Error
    Poke = 3,     // topic, item, text: Ack or Error
    Advise = 4,   // topic, item: Data (the present text) or Error
    Unadvise = 5, // topic, item: Ack or Error
    // Server to client.
    Ack = 0x81,     // (none)
    Data = 0x82,    // topic, item, text
    Error = 0x83,   // code byte, then nothing
    Changed = 0x84, // topic, item, text: an advised item's text changed
    Removed = 0x85, // topic, item: an advised item went away
};

enum class Fault : uint8_t {
    NoTopic = 1,
    NoItem = 2,
    NameTooLong = 3,
    NotAdvised = 4,
    TooManyLinks = 5,
    TooManyClients = 6,
    Malformed = 7,
};
QString FaultText(Fault fault);

constexpr size_t MaxName = 255;   // bytes of a topic or item name
constexpr size_t MaxText = 65535; // bytes of an item's text
constexpr size_t MaxService = 64; // bytes of a folded service name
constexpr size_t HeaderSize = 4;
// Room for the longest text beside names well past their limit, so that a
// name somewhat too long still gets a reply of its own.
constexpr size_t MaxPayload = 1 + 3 * 2 + 2 * 1024 + MaxText;

struct Message {
    Msg type{};
    Fault fault{};
    int count = 0; // fields present
    QByteArray field[3];
};

// Appends one message; fields longer than 65535 bytes are cut there (no
// caller sends such).
void Append(QByteArray& out, Msg type, std::initializer_list<QByteArrayView> fields);
void AppendError(QByteArray& out, Fault fault);

enum class Take { Incomplete, Taken, Malformed };
// Takes the message at the front of data; `used` says how many bytes it had.
Take TakeMessage(const char* data, size_t size, Message& message, size_t& used);

// The user's private folder for endpoints: "dde-services" in the runtime
// directory when that is the user's own and closed to others, otherwise
// /tmp/dde-services-<uid>. Created mode 0700 when missing; refused when it is
// not a directory of this user closed to everyone else. Without `create`, a
// folder that does not exist gives an empty error.
bool PrivateFolder(QByteArray& path, QString& error, bool create);

// The folded service name as it starts an endpoint's file name, with every
// byte outside [a-z0-9_-] written as %XX; empty when the service name is
// empty or too long.
QByteArray EndpointStem(const QString& service);

struct Endpoint {
    QByteArray name; // file name in the folder
    uint64_t sequence = 0;
};
// The endpoints of a service in the folder (of every service when `stem` is
// empty), lowest sequence first.
std::vector<Endpoint> Endpoints(const QByteArray& folder, const QByteArray& stem);

// A socket address for a file of the folder; a path too long for a socket
// address goes through the folder's descriptor instead.
bool SocketAddress(const QByteArray& folder, int folderFd, const QByteArray& name,
                   sockaddr_un& address, socklen_t& length);

// True when the peer of a connected local socket runs as this user.
bool PeerIsThisUser(int fd);

} // namespace ddewire
