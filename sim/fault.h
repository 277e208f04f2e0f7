#pragma once

#include <optional>
#include <string>

namespace vel::sim {

// A misbehaviour of the simulated device, chosen per test or on the command line.
struct Fault {
    enum class Kind {
        Silent,      // no reply at all
        Delay,       // reply after `param` ms
        BadCrc,      // the reply's CRC byte is wrong
        Short,       // the reply lacks its last `param` bytes (default 1)
        Drip,        // one byte every `param` ms
        Trailing,    // `param` extra bytes after the reply (default 2)
        CloseAfter,  // answer `param` requests, then close on the next one
        Reset,       // answer `param` requests, then reset the connection on the next one
    };
    Kind kind = Kind::Silent;
    int param = 0;
    int function = -1;  // only requests with this function code; -1 for every request
    int block = -1;     // only block requests for this block number; -1 for every block

    bool matches(int requestFunction, int requestBlock) const {
        return (function < 0 || function == requestFunction) &&
               (block < 0 || block == requestBlock);
    }
};

// Parses MODE[=N][@TARGET]: modes silent, delay, badcrc, short, drip, trailing, close-after,
// reset; targets status, command, read, write, block1, block2, block4.
std::optional<Fault> parseFault(const std::string& text);

}  // namespace vel::sim
