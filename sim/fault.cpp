/*
 * Turns one fault text of the form MODE[=N][@TARGET] into a Fault, or returns nullopt when any
 * part is unknown or malformed. The target is cut off at the first '@', then the number at the
 * first '=', and then the mode name is looked up. For example, "short=3@block2" gives kind Short,
 * param 3 and block 2, with function left at -1.
 */
#include "sim/fault.h"

#include <charconv>
#include <map>

namespace vel::sim {

std::optional<Fault> parseFault(const std::string& text) {
    static const std::map<std::string, Fault::Kind> kKinds{
        {"silent", Fault::Kind::Silent},
        {"delay", Fault::Kind::Delay},
        {"badcrc", Fault::Kind::BadCrc},
        {"short", Fault::Kind::Short},
        {"drip", Fault::Kind::Drip},
        {"trailing", Fault::Kind::Trailing},
        {"close-after", Fault::Kind::CloseAfter},
        {"reset", Fault::Kind::Reset},
    };
    std::string body = text;
    std::string target;
    if (auto at = body.find('@'); at != std::string::npos) {
        target = body.substr(at + 1);
        body.resize(at);
    }
    std::string name = body;
    std::optional<int> param;
    if (auto eq = body.find('='); eq != std::string::npos) {
        name = body.substr(0, eq);
        int value = 0;
        const std::string number = body.substr(eq + 1);
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The whole text after '=' must be a decimal number of zero or more, so "delay=",
        // "delay=5x" and "delay=-1" are all rejected.
        if (ec != std::errc{} || end != number.data() + number.size() || value < 0) {
            return std::nullopt;
        }
        param = value;
    }
    const auto kind = kKinds.find(name);
    if (kind == kKinds.end()) return std::nullopt;
    Fault fault;
    fault.kind = kind->second;
    // A missing number takes the mode's default: 1 for short, 2 for trailing, 1500 for delay, 200
    // for drip and 0 otherwise. So a plain close-after closes on the first request.
    switch (fault.kind) {
        case Fault::Kind::Short:
            fault.param = param.value_or(1);
            break;
        case Fault::Kind::Trailing:
            fault.param = param.value_or(2);
            break;
        case Fault::Kind::Delay:
            fault.param = param.value_or(1500);
            break;
        case Fault::Kind::Drip:
            fault.param = param.value_or(200);
            break;
        default:
            fault.param = param.value_or(0);
            break;
    }
    if (target.empty()) return fault;
    // read, write, status and command set the request function code 1 to 4; blockN restricts the
    // fault to that block instead and leaves function at -1.
    if (target == "read")
        fault.function = 1;
    else if (target == "write")
        fault.function = 2;
    else if (target == "status")
        fault.function = 3;
    else if (target == "command")
        fault.function = 4;
    else if (target == "block1")
        fault.block = 1;
    else if (target == "block2")
        fault.block = 2;
    else if (target == "block4")
        fault.block = 4;
    else
        return std::nullopt;
    return fault;
}

}  // namespace vel::sim
