#pragma once

#include <cstdint>
#include <string>

#include "net/RequestFailure.h"

namespace vondrel {

struct DeviceReply;

// How the last command sent to a row's phone ended, kept beside the row's 操作日志 text. The
// text stays what the command wrote; this only says whether it can be trusted.
enum class RowOutcome : std::uint8_t {
    none,         // no command has been posted to the row since it was listed
    pending,      // posted by the running batch, not answered yet
    answered,     // a reply carrying a message (or a reboot that reached the phone)
    noMessage,    // a reply came, but without a message member
    refused,      // the phone's port refused the connection
    unreachable,  // no route to the phone
    timedOut,     // the phone took longer than the request allows
    tooLarge,     // the reply passed its cap
    badAddress,   // the row's address is not a device address; nothing was sent
    cancelled,    // the operator cancelled the batch before the row's reply came
};

// refused, unreachable, timedOut, tooLarge and badAddress: the request never got its reply.
bool isFailedOutcome(RowOutcome outcome);
// Whether 选中失败 ticks the row: failed, or answered without a message.
bool needsRetry(RowOutcome outcome);

// The outcome of a request failure alone; none for a reply (failure none), for a stop and for
// a transport failure after something arrived, which the caller judges by the reply.
RowOutcome rowOutcomeOfFailure(net::RequestFailure failure);

// The outcome of a command whose reply carries a message. A stop (the program is closing)
// leaves the row as it was: none.
RowOutcome messageRowOutcome(const DeviceReply& reply);

// What a task leaves in its row: the 操作日志 text and how the request ended.
struct RowResult {
    std::string text;
    RowOutcome outcome = RowOutcome::answered;
};

}  // namespace vondrel
