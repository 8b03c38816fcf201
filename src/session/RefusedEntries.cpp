#include "session/RefusedEntries.h"

#include <cctype>
#include <cstddef>
#include <string>

namespace duzo4rar {

namespace {

const char kOf[] = " of ";
const char kRefused[] = " entries refused";

// A message "<head><count> of <of> entries refused<tail>", split; false for
// any other text.
struct Counted {
    std::string head;
    long long count = 0;
    long long of = 0;
    std::string tail;
};

// The digits that end text[0, end) as a number, begin set to where they
// start; false when there are none.
bool numberBefore(const std::string& text, std::size_t end, std::size_t& begin, long long& value)
{
    begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1])))
        --begin;
    // More digits than a count of entries can have: not ours.
    if (begin == end || end - begin > 15)
        return false;
    value = std::stoll(text.substr(begin, end - begin));
    return true;
}

bool split(const std::string& text, Counted& out)
{
    const std::size_t refused = text.find(kRefused);
    if (refused == std::string::npos)
        return false;
    std::size_t ofBegin = 0;
    if (!numberBefore(text, refused, ofBegin, out.of))
        return false;
    const std::size_t ofLength = sizeof kOf - 1;
    if (ofBegin < ofLength || text.compare(ofBegin - ofLength, ofLength, kOf) != 0)
        return false;
    std::size_t countBegin = 0;
    if (!numberBefore(text, ofBegin - ofLength, countBegin, out.count))
        return false;
    // The count starts the host's text: after the owner's "<name>: ", or
    // the whole text.
    if (countBegin != 0 && text[countBegin - 1] != ' ')
        return false;
    out.head = text.substr(0, countBegin);
    out.tail = text.substr(refused + sizeof kRefused - 1);
    return true;
}

} // namespace

void joinRefusedEntries(std::vector<varnu::VarnuMessage>& messages)
{
    std::vector<varnu::VarnuMessage> joined;
    // Per joined message: its parts when it is a counted one.
    std::vector<Counted> parts;
    std::vector<bool> counted;
    for (varnu::VarnuMessage& message : messages) {
        Counted c;
        if (split(message.text, c)) {
            bool merged = false;
            for (std::size_t i = 0; i < joined.size() && !merged; ++i) {
                if (counted[i] && joined[i].code == message.code && parts[i].head == c.head) {
                    parts[i].count += c.count;
                    parts[i].of += c.of;
                    joined[i].text = parts[i].head + std::to_string(parts[i].count) + kOf +
                                     std::to_string(parts[i].of) + kRefused + parts[i].tail;
                    merged = true;
                }
            }
            if (merged)
                continue;
            joined.push_back(std::move(message));
            parts.push_back(std::move(c));
            counted.push_back(true);
        } else {
            joined.push_back(std::move(message));
            parts.emplace_back();
            counted.push_back(false);
        }
    }
    messages.swap(joined);
}

void joinRefusedEntries(std::vector<varnu::VarnuMessage>& messages, long long sent)
{
    joinRefusedEntries(messages);
    for (varnu::VarnuMessage& message : messages) {
        Counted c;
        if (!split(message.text, c) || sent < c.count)
            continue;
        message.text = c.head + std::to_string(c.count) + kOf + std::to_string(sent) + kRefused + c.tail;
    }
}

} // namespace duzo4rar
