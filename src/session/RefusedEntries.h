#ifndef DUZO4RAR_REFUSEDENTRIES_H
#define DUZO4RAR_REFUSEDENTRIES_H

#include "Varnu.h"

#include <vector>

namespace duzo4rar {

// One flush of an identifier goes out in as many calls as fit a frame, and
// the host answers each call on its own: a cause that refuses entries of
// several calls would be told once per call ("P: 2 of 153 entries refused;
// the first: …" for each). joinRefusedEntries makes them one message with
// the totals, in place of the first of them, keeping that one's text after
// the counts ("; the first: …"); the counted messages join when their code
// and their text before the counts (the owner's name) are the same. Every
// other message stays as it is, in its place.
//
// messages are those of one receiver, as its handler collected them. No
// lock; any thread.
void joinRefusedEntries(std::vector<varnu::VarnuMessage>& messages);
// joinRefusedEntries, then every counted message counts sent as the entries
// its refusals were of ("n of <sent> entries refused"): the entries the
// writes that met the refusals sent, which the receiver counted, where the
// host's answers each count only the entries of their own call (and calls
// without a refusal answer without a count). A sent below a message's own
// count leaves it as it is.
void joinRefusedEntries(std::vector<varnu::VarnuMessage>& messages, long long sent);

} // namespace duzo4rar

#endif
