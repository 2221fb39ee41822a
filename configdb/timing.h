// Every timeout and cadence of the program, in one place. The transfers are
// paced by these intervals, and the board relies on that pace, so a change
// here changes what goes over the line.
#pragma once

#include <chrono>

namespace dalv::configdb {

namespace timing {

using std::chrono::milliseconds;

// Read All asks for one section per tick; Write All sends one per tick.
inline constexpr milliseconds kReadAllTickMs{250};
inline constexpr milliseconds kWriteAllTickMs{500};

// A serial answer ends where the line stays quiet this long.
inline constexpr milliseconds kReadSilenceMs{300};            // a single Read
inline constexpr milliseconds kExchangeSilenceMs{100};        // a Write, each step of Read All
inline constexpr milliseconds kWriteAllSerialSilenceMs{500};  // each step of Write All
inline constexpr milliseconds kWriteAllCloudSilenceMs{50};    // each step of Write All over the cloud
// Fast pacing: a serial answer that holds its record's full size is whole
// once the line has stayed quiet this long after its last byte (a few dozen
// byte times at 115200 baud: an over-long answer shows its next byte well
// within it). The run's next step then follows at once, not after a tick.
inline constexpr milliseconds kFastAnswerQuietMs{2};
// A serial exchange gives up after this many quiet reads in a row...
inline constexpr int kQuietReadsPerExchange = 10;
// ...and, whatever the line carries, after this many times that long.
inline constexpr int kExchangeDeadlineFactor = 3;

// The cloud session's blocking steps.
inline constexpr milliseconds kCloudConnectTimeoutMs{600};    // per TCP connect
inline constexpr milliseconds kCloudHandshakeTimeoutMs{600};  // TLS handshake
inline constexpr milliseconds kCloudWriteTimeoutMs{2000};     // one frame or the opening request
inline constexpr milliseconds kCloudCloseLingerMs{500};       // waiting for the relay to close after our close

// While the connect button's drop-down is open, the ports present are looked
// at this often.
inline constexpr milliseconds kPortPollMs{1000};

// The busy indicator turns one frame this often.
inline constexpr milliseconds kBusyFrameMs{50};

// dalv54ctl: how long an awaited cloud answer may take, and how long a
// serial run may show no progress at all.
inline constexpr milliseconds kConsoleCloudAnswerMs{10000};
inline constexpr milliseconds kConsoleSerialStallMs{60000};

}  // namespace timing

}  // namespace dalv::configdb
