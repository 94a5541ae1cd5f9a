#include "liste/liste.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Counted {
  explicit Counted(int v, int* alive) : value(v), alive(alive) { ++*alive; }
  ~Counted() { --*alive; }
  int value;
  int* alive;
};

using Node = Liste<Counted>;

std::vector<int> values(Node* any) {
  std::vector<int> out;
  for (Node* n = FirstRec(any); n; n = NextRec(n)) out.push_back(n->data->value);
  return out;
}

Node* three(int* alive) {
  Node* list = NewListe<Counted>();
  for (int v = 1; v <= 3; ++v) list = AppendRec(list, 4, new Counted(v, alive));
  return list;
}

TEST(Liste, AppendGoesToTheEndWhateverNodeIsGiven) {
  int alive = 0;
  Node* last = three(&alive);
  Node* first = FirstRec(last);
  Node* fresh = AppendRec(first, 4, new Counted(4, &alive));
  EXPECT_EQ(fresh->prev, last);
  EXPECT_EQ(fresh->next, nullptr);
  EXPECT_EQ(values(first), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(LastRec(first), fresh);
  FreeListe(fresh);
  EXPECT_EQ(alive, 0);
}

TEST(Liste, NoneIsTheEmptyListForEveryOperation) {
  Node* none = NewListe<Counted>();
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(NextRec(none), nullptr);
  EXPECT_EQ(PrevRec(none), nullptr);
  EXPECT_EQ(FirstRec(none), nullptr);
  EXPECT_EQ(LastRec(none), nullptr);
  EXPECT_EQ(DelRec(none), nullptr);
  EXPECT_EQ(FreeListe(none), nullptr);
  EXPECT_EQ(FreeListeNodes(none), nullptr);
}

TEST(Liste, DelRecReturnsTheNeighbour) {
  int alive = 0;
  Node* last = three(&alive);
  Node* middle = last->prev;
  Node* first = middle->prev;
  EXPECT_EQ(DelRec(last), middle);      // last node: the previous one
  EXPECT_EQ(DelRec(first), middle);     // first node: the next one
  EXPECT_EQ(DelRec(middle), nullptr);   // single node: none
  EXPECT_EQ(alive, 0);

  Node* again = three(&alive);
  Node* result = DelRec(again->prev);  // both neighbours: the next one, relinked
  EXPECT_EQ(result, again);
  EXPECT_EQ(values(again), (std::vector<int>{1, 3}));
  FreeListe(again);
  EXPECT_EQ(alive, 0);
}

TEST(Liste, FreeListeFromTheMiddleFreesEverything) {
  int alive = 0;
  Node* last = three(&alive);
  EXPECT_EQ(FreeListe(last->prev), nullptr);
  EXPECT_EQ(alive, 0);
}

TEST(Liste, FreeListeNodesLeavesTheRecordsToTheirOwner) {
  int alive = 0;
  Node* owner = three(&alive);
  Node* refs = NewListe<Counted>();
  for (Node* n = FirstRec(owner); n; n = NextRec(n)) refs = AppendRec(refs, 4, n->data);
  FreeListeNodes(refs);
  EXPECT_EQ(alive, 3);
  EXPECT_EQ(values(owner), (std::vector<int>{1, 2, 3}));
  FreeListe(owner);
  EXPECT_EQ(alive, 0);
}

}  // namespace
