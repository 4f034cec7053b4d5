// The read-ahead stepped by hand on one thread, as the readers and the walk step it: which folder
// is started next, what is ahead, when it is full and when it lets the readers go on, what the
// walk takes together, and what it drops when it passes folders by.
#include "engine/readers/ReadAhead.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using readers::Node;
using readers::NodePtr;
using readers::Phase;
using readers::ReadAhead;

// A read-ahead and its folders, by name.
class Stepper {
public:
    Stepper(std::size_t folders, std::size_t bytes) : m_ahead(folders, bytes) {}

    ReadAhead& Ahead() { return m_ahead; }

    void Request(const std::string& name) {
        NodePtr node = Make(name);
        node->name = name;
        m_ahead.Request(node);
    }
    // The folder NextToStart gives, "-" for none.
    std::string Next(unsigned readers) const {
        const Node* node = m_ahead.NextToStart(readers);
        return node != nullptr ? NameOf(node) : "-";
    }
    void Start(const std::string& name) { m_ahead.Start(Get(name)); }
    void Finish(const std::string& name, const std::vector<std::string>& found, std::size_t bytes) {
        std::vector<NodePtr> nodes;
        for (const std::string& child : found) {
            nodes.push_back(Make(child));
            nodes.back()->pos = static_cast<std::uint32_t>(nodes.size());
        }
        ReadAhead::Found prepared;
        ReadAhead::Prepare(m_nodes.at(name), std::move(nodes), prepared);
        m_ahead.Finish(Get(name), {}, nullptr, bytes, prepared);
    }
    bool Await(const std::string& name) { return m_ahead.Await(Get(name), m_freed); }
    bool Take(const std::string& name) { return m_ahead.Take(Get(name), m_freed, m_batch); }
    // The batch, in its order, and it let go of as the walk hands it out.
    std::string Batch() {
        std::string names;
        for (const NodePtr& node : m_batch) {
            names += (names.empty() ? "" : " ") + NameOf(node.get());
        }
        m_batch.clear();
        return names;
    }
    // Every folder's phase, in the order they were made: "root:T a:R ...".
    std::string Phases() const {
        static const char kLetters[] = "PRDBTX";
        std::string text;
        for (const std::string& name : m_order) {
            text += (text.empty() ? "" : " ") + name + ":" +
                    kLetters[static_cast<int>(m_nodes.at(name)->phase.load())];
        }
        return text;
    }

private:
    NodePtr Make(const std::string& name) {
        auto node = std::make_shared<Node>();
        m_nodes[name] = node;
        m_names[node.get()] = name;
        m_order.push_back(name);
        return node;
    }
    Node* Get(const std::string& name) const { return m_nodes.at(name).get(); }
    std::string NameOf(const Node* node) const { return m_names.at(node); }

    std::map<std::string, NodePtr> m_nodes;
    std::map<const Node*, std::string> m_names;
    std::vector<std::string> m_order;
    std::vector<NodePtr> m_freed;
    std::deque<NodePtr> m_batch;
    ReadAhead m_ahead; // last: gone first, with the folders' holds on themselves
};

// One step, and what must hold after it.
struct Step {
    enum Op { Request, Next, Start, Finish, Await, MayGoOn, Take } op;
    std::string name;                 // the folder
    std::vector<std::string> found{}; // Finish: the subfolders found
    std::size_t number = 0;           // Next: readers; Finish: bytes; MayGoOn: idle readers
    // Next: the folder or "-"; Await, Take, MayGoOn: "1" or "0"; Take: then the batch after
    // a comma ("1,b c").
    std::string expect{};
    std::string phases{};                             // when given
    std::size_t ahead = static_cast<std::size_t>(-1); // folders ahead, when given
};

struct Case {
    const char* name;
    std::size_t folders;
    std::size_t bytes;
    std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string Perform(Stepper& s, const Step& step) {
    switch (step.op) {
    case Step::Request:
        s.Request(step.name);
        return "";
    case Step::Next:
        return s.Next(static_cast<unsigned>(step.number));
    case Step::Start:
        s.Start(step.name);
        return "";
    case Step::Finish:
        s.Finish(step.name, step.found, step.number);
        return "";
    case Step::Await:
        return s.Await(step.name) ? "1" : "0";
    case Step::MayGoOn:
        return s.Ahead().MayGoOn(static_cast<unsigned>(step.number)) ? "1" : "0";
    case Step::Take: {
        const bool wake = s.Take(step.name);
        return std::string(wake ? "1" : "0") + "," + s.Batch();
    }
    }
    return "";
}

class ReadAheadSteps : public testing::TestWithParam<Case> {};

TEST_P(ReadAheadSteps, EachStepLeavesTheStatesItShould) {
    const Case& c = GetParam();
    Stepper s(c.folders, c.bytes);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + " on " + step.name);
        const std::string got = Perform(s, step);
        if (!step.expect.empty()) {
            EXPECT_EQ(got, step.expect);
        }
        if (!step.phases.empty()) {
            EXPECT_EQ(s.Phases(), step.phases);
        }
        if (step.ahead != static_cast<std::size_t>(-1)) {
            EXPECT_EQ(s.Ahead().AheadFolders(), step.ahead);
        }
    }
}

using S = Step;

// The start folder read, found to hold found, and taken.
std::vector<Step> Started(const std::vector<std::string>& found) {
    return {{S::Request, "root"},
            {S::Next, "", {}, 1, "root"},
            {S::Start, "root"},
            {S::Finish, "root", found, 10},
            {S::Await, "root", {}, 0, "0"},
            {S::Take, "root", {}, 0, "0,"}};
}

std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

const Case kCases[] = {
    {"in the walk's order, the subfolders right after their folder",
     100,
     1 << 20,
     {{S::Request, "root", {}, 0, "", "root:P", 0},
      {S::Next, "", {}, 1, "root"},
      {S::Start, "root", {}, 0, "", "root:R", 1},
      {S::Finish, "root", {"a", "b"}, 10, "", "root:D a:P b:P", 1},
      {S::Await, "root", {}, 0, "0"},
      // Read, but two folders wait to be started and only one reader is idle to start them.
      {S::MayGoOn, "", {}, 0, "0"},
      {S::MayGoOn, "", {}, 1, "1"},
      {S::Take, "root", {}, 0, "0,", "root:T a:P b:P", 0},
      {S::Next, "", {}, 1, "a"},
      {S::Start, "a"},
      {S::Next, "", {}, 1, "b"},
      {S::Start, "b", {}, 0, "", "root:T a:R b:R", 2},
      {S::Finish, "b", {}, 10},
      {S::Finish, "a", {"c"}, 10},
      {S::Next, "", {}, 1, "c"},
      {S::Start, "c"},
      {S::Finish, "c", {}, 10, "", "root:T a:D b:D c:D", 3},
      {S::Await, "a", {}, 0, "0"},
      // The read folders right after it go with it, c before b.
      {S::Take, "a", {}, 0, "0,c b", "root:T a:T b:B c:B", 0},
      {S::Request, "x"},
      {S::Next, "", {}, 1, "x"}}},
    {"a folder asked for by path comes after every folder known", 100, 1 << 20,
     Then(Started({"a"}), {{S::Request, "x"},
                           {S::Next, "", {}, 1, "a"},
                           {S::Start, "a"},
                           {S::Finish, "a", {"a1"}, 10},
                           {S::Next, "", {}, 1, "a1"}})},
    {"folders passed by are dropped with what was read below them", 100, 1 << 20,
     Then(Started({"a", "b", "c"}), {{S::Next, "", {}, 1, "a"},
                                     {S::Start, "a"},
                                     {S::Finish, "a", {"a1"}, 10},
                                     {S::Next, "", {}, 1, "a1"},
                                     {S::Start, "a1", {}, 0, "", "root:T a:D b:P c:P a1:R", 2},
                                     {S::Await, "b", {}, 0, "0", "root:T a:X b:P c:P a1:X", 0},
                                     // The awaited folder first, though c is as early now.
                                     {S::Next, "", {}, 1, "b"},
                                     {S::Start, "b"},
                                     {S::Next, "", {}, 1, "c"},
                                     {S::Start, "c"},
                                     {S::Finish, "c", {}, 10},
                                     {S::Await, "c", {}, 0, "0", "root:T a:X b:X c:D a1:X", 1},
                                     {S::Take, "c", {}, 0, "0,", "root:T a:X b:X c:T a1:X", 0}})},
    {"the awaited folder goes first, wherever it lies", 100, 1 << 20,
     Then(Started({"a", "b", "c"}),
          {{S::Await, "c", {}, 0, "0", "root:T a:X b:X c:P"}, {S::Next, "", {}, 1, "c"}})},
    {"full: only the awaited folder and the ones right after it, one a reader", 4, 1 << 20,
     Then(Started({"a", "b", "c", "d", "e", "f"}),
          {{S::Start, "a"},
           {S::Start, "b"},
           {S::Start, "c"},
           {S::Start, "d", {}, 0, "", "", 4},
           {S::Next, "", {}, 8, "-"}, // nobody waits
           {S::Await, "a", {}, 0, "0"},
           {S::Next, "", {}, 1, "-"}, // right after a: b, being read
           {S::Next, "", {}, 3, "-"}, // b, c, d
           {S::Next, "", {}, 4, "e"},
           {S::Start, "e", {}, 0, "", "", 5},
           {S::Next, "", {}, 4, "-"},
           {S::Finish, "a", {}, 10},
           // Taken down to four: still full.
           {S::Take, "a", {}, 0, "0,", "", 4},
           {S::Next, "", {}, 8, "-"},
           {S::Finish, "b", {}, 10},
           {S::Finish, "c", {}, 10},
           {S::Await, "b", {}, 0, "0"},
           {S::MayGoOn, "", {}, 0, "1"}, // full: the walk goes on at once
           // b and c go, d and e are still read: two ahead, under three, start again.
           {S::Take, "b", {}, 0, "1,c", "", 2},
           {S::Next, "", {}, 1, "f"}})},
    {"a folder the walk waits for is never held back by the bound", 2, 1 << 20,
     Then(Started({"a", "b", "c"}), {{S::Start, "b"},
                                     {S::Start, "c", {}, 0, "", "", 2},
                                     {S::Await, "a", {}, 0, "0"},
                                     {S::Next, "", {}, 1, "a"}})},
    {"full by the bytes of the listings",
     100,
     100,
     {{S::Request, "root"},
      {S::Next, "", {}, 1, "root"},
      {S::Start, "root"},
      {S::Finish, "root", {"a", "b"}, 150},
      {S::Next, "", {}, 1, "-"},
      {S::Await, "root", {}, 0, "0"},
      {S::MayGoOn, "", {}, 0, "1"},
      {S::Next, "", {}, 1, "a"}, // right after the awaited one
      {S::Take, "root", {}, 0, "1,", "", 0},
      {S::Next, "", {}, 1, "a"}}},
    {"a batch stops at an eighth of the bytes' bound", 100, 800,
     Then(Started({"a", "b", "c", "d"}), {{S::Start, "a"},
                                          {S::Start, "b"},
                                          {S::Start, "c"},
                                          {S::Start, "d"},
                                          {S::Finish, "a", {}, 60},
                                          {S::Finish, "b", {}, 60},
                                          {S::Finish, "c", {}, 60},
                                          {S::Finish, "d", {}, 60},
                                          {S::Await, "a", {}, 0, "0"},
                                          // b's 60 bytes are under 100, c's make 120: d stays.
                                          {S::Take, "a", {}, 0, "0,b c", "", 1}})},
    {"a batch stops at a folder not read yet", 100, 1 << 20,
     Then(Started({"a", "b", "c"}), {{S::Start, "a"},
                                     {S::Start, "b"},
                                     {S::Start, "c"},
                                     {S::Finish, "a", {}, 10},
                                     {S::Finish, "c", {}, 10},
                                     {S::Await, "a", {}, 0, "0"},
                                     {S::Take, "a", {}, 0, "0,", "", 2}})},
};

INSTANTIATE_TEST_SUITE_P(ReadAhead, ReadAheadSteps, testing::ValuesIn(kCases));

// A comb stepped by hand: at each level `teeth` subfolders, one of which, the first or the last,
// holds the next level. Each level's teeth go between two labels closer than the level before's,
// so the labels must be spread again whenever they run short; every folder must still be started
// and taken in the walk's order.
struct CombCase {
    int teeth;
    int depth;
    bool deepFirst;
};

void PrintTo(const CombCase& c, std::ostream* os) {
    *os << c.teeth << " a level, " << c.depth << " deep, the " << (c.deepFirst ? "first" : "last")
        << " going on";
}

class ReadAheadComb : public testing::TestWithParam<CombCase> {};

TEST_P(ReadAheadComb, EveryFolderIsStartedAndTakenInTheWalksOrder) {
    const CombCase c = GetParam();
    ReadAhead ahead(1 << 20, 1 << 30);
    std::map<const Node*, int> depthOf;
    std::vector<NodePtr> freed;
    std::deque<NodePtr> batch;
    auto root = std::make_shared<Node>();
    depthOf[root.get()] = 0;
    ahead.Request(root);
    // Reads whatever the readers may start, one reader at a time, until nothing is left.
    const auto readAll = [&] {
        while (Node* node = ahead.NextToStart(1)) {
            ahead.Start(node);
            std::vector<NodePtr> found;
            const int depth = depthOf[node];
            const bool deep = depth == 0 || node->pos == (c.deepFirst ? 1u : unsigned(c.teeth));
            for (int i = 0; deep && depth < c.depth && i < c.teeth; ++i) {
                found.push_back(std::make_shared<Node>());
                found.back()->pos = static_cast<std::uint32_t>(i + 1);
                depthOf[found.back().get()] = depth + 1;
            }
            ReadAhead::Found prepared;
            ReadAhead::Prepare(node->self, std::move(found), prepared);
            ahead.Finish(node, {}, nullptr, 0, prepared);
        }
    };
    readAll();
    // The walk: depth first, each folder's subfolders in their order.
    // The stack holds its folders: the batch may let go of the last other reference to one.
    std::vector<NodePtr> stack{root};
    std::size_t taken = 0;
    while (!stack.empty()) {
        const NodePtr held = stack.back();
        Node* node = held.get();
        stack.pop_back();
        ASSERT_NE(node->phase.load(), Phase::Pending) << "a folder never started";
        if (node->phase == Phase::Done) {
            ahead.Await(node, freed);
            ASSERT_TRUE(ahead.MayGoOn(1));
            ahead.Take(node, freed, batch);
        } else {
            ASSERT_EQ(node->phase.load(), Phase::Batched);
            ASSERT_EQ(batch.front().get(), node) << "taken out of the walk's order";
            batch.pop_front();
        }
        ++taken;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
            stack.push_back(it->second.lock());
        }
    }
    EXPECT_EQ(taken, static_cast<std::size_t>(c.teeth * c.depth + 1));
    EXPECT_EQ(ahead.Unstarted(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, ReadAheadComb,
                         testing::Values(CombCase{2, 60, true}, CombCase{2, 80, false},
                                         CombCase{3, 80, true}, CombCase{3, 80, false},
                                         CombCase{4, 80, true}, CombCase{4, 80, false}));

} // namespace
