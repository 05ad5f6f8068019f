/*
 * Groups discovery records by sender name, picks one record for each group, then settles which
 * group may use a contested name. The result follows the order in which the groups first appeared.
 * Groups hold indices into `found`, whose records stay in place until the last loop moves the
 * winners out.
 */
#include "SourceChoice.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace ndirt {

std::vector<SourceRecord> SourceChoice::choose(std::vector<SourceRecord> found, size_t trusted,
                                               const Verdict &verdict, std::vector<std::string> *undecided)
{
    if (undecided)
        undecided->clear();
    // The records of each sender name, in the order of their first record.
    std::vector<std::vector<size_t>> sources;
    std::map<std::string, size_t> bySender;
    for (size_t i = 0; i < found.size(); ++i) {
        const auto [it, added] = bySender.emplace(found[i].senderName(), sources.size());
        if (added)
            sources.emplace_back();
        sources[it->second].push_back(i);
    }
    // Each source's record and the name it is listed under.
    std::vector<std::pair<size_t, std::string>> picks;
    std::vector<bool> waits;
    picks.reserve(sources.size());
    for (const auto &records : sources) {
        const SourceRecord &first = found[records.front()];
        const std::string sender = first.senderName();
        size_t chosen = records.front();
        bool waiting = false;
        // Indices in a group ascend, so a first index at or past `trusted` means the whole group
        // is untrusted. With trusted = 2, records {1, 4} give 1 unasked, while {3, 4} are put to
        // the verdict.
        if (records.size() > 1 && chosen >= trusted) {
            // found.size() is no valid index, so it stands for none.
            size_t unknown = found.size();
            size_t answers = found.size();
            for (const size_t i : records) {
                const Reach reach = verdict(found[i]);
                if (reach == Reach::Answers) {
                    answers = i;
                    break;
                }
                if (reach == Reach::Unknown && unknown == found.size())
                    unknown = i;
            }
            if (answers != found.size()) {
                chosen = answers;
            } else if (unknown != found.size()) {
                chosen = unknown;
                waiting = true;
            }
        }
        std::string name = first.name;
        for (const size_t i : records)
            if (found[i].name == sender)
                name = sender;
        picks.emplace_back(chosen, std::move(name));
        waits.push_back(waiting);
    }
    // A name goes to the source it names before one that only borrows it (a
    // record of another sender announced under it).
    std::set<std::string> listed;
    std::vector<bool> kept(picks.size(), false);
    // Each pick matches just one of the two passes, so kept[i] is set once. If source B falls back
    // to the name A, the real A is listed even when B came first.
    for (int own = 1; own >= 0; --own)
        for (size_t i = 0; i < picks.size(); ++i)
            if ((picks[i].second == found[picks[i].first].senderName()) == bool(own))
                kept[i] = listed.insert(picks[i].second).second;
    std::vector<SourceRecord> out;
    out.reserve(picks.size());
    for (size_t i = 0; i < picks.size(); ++i) {
        if (!kept[i])
            continue;
        if (undecided && waits[i])
            undecided->push_back(picks[i].second);
        // Groups share no index, so no record is moved from twice.
        SourceRecord record = std::move(found[picks[i].first]);
        // Setting helloName first keeps the name the sender answers to. A record "A-2" with
        // helloName "A", listed as "A", ends with "A" in both.
        if (record.name != picks[i].second) {
            record.helloName = record.senderName();
            record.name = std::move(picks[i].second);
        }
        out.push_back(std::move(record));
    }
    return out;
}

} // namespace ndirt
