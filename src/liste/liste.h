// The record list: a doubly linked list of nodes, each carrying one record.
// A list has no header; it is handled through any of its nodes (the program
// keeps each list by its last node) and the empty list is no node at all.
//
// A list either owns its records (released with FreeListe or DelRec) or only
// refers to records that another list owns (released with FreeListeNodes).
// The record type is a template parameter so that an owning list frees each
// record as what it is; the node layout and the operations are the same for
// every list.
#pragma once

#include <new>
#include <string_view>

#include "liste/blockpool.h"
#include "platform/fatal.h"
#include "platform/flavour.h"

template <typename Record>
struct Liste {
  flavour::Uint size = 0;    // the record's byte size as the caller states it; never read
  Record* data = nullptr;    // the carried record
  Liste* next = nullptr;     // the following node; none at the last node
  Liste* prev = nullptr;     // the preceding node; none at the first node

  // Nodes come from a pool of their size (liste/blockpool.h).
  static void* operator new(std::size_t) { return liste_detail::take_block_or_throw<Liste>(); }
  static void* operator new(std::size_t, const std::nothrow_t&) noexcept {
    return liste_detail::take_block<Liste>();
  }
  static void operator delete(void* node) noexcept { liste_detail::give_block<Liste>(node); }
};

template <typename Record>
Liste<Record>* NewListe() {
  return nullptr;
}

template <typename Record>
Liste<Record>* NextRec(Liste<Record>* node) {
  return node ? node->next : nullptr;
}

template <typename Record>
Liste<Record>* PrevRec(Liste<Record>* node) {
  return node ? node->prev : nullptr;
}

template <typename Record>
Liste<Record>* FirstRec(Liste<Record>* node) {
  if (!node) return nullptr;
  while (node->prev) node = node->prev;
  return node;
}

template <typename Record>
Liste<Record>* LastRec(Liste<Record>* node) {
  if (!node) return nullptr;
  while (node->next) node = node->next;
  return node;
}

// Appends the record after the last node of the list that `node` belongs to
// (or starts a new list when `node` is none) and returns the new last node.
template <typename Record>
Liste<Record>* AppendRec(Liste<Record>* node, flavour::Uint size, Record* record) {
  auto* fresh = new (std::nothrow) Liste<Record>;
  if (!fresh) error_abort("Could not allocate memory!!! Program halted");
  fresh->size = size;
  fresh->data = record;
  if (Liste<Record>* last = LastRec(node)) {
    fresh->prev = last;
    last->next = fresh;
  }
  return fresh;
}

namespace liste_detail {

// Unlinks and frees one node; returns its next neighbour when it has one,
// else its previous one, else none.
template <typename Record>
Liste<Record>* unlink(Liste<Record>* node) {
  Liste<Record>* result = nullptr;
  if (node->next && node->prev) {
    node->next->prev = node->prev;
    node->prev->next = node->next;
    result = node->next;
  } else if (node->next) {
    node->next->prev = nullptr;
    result = node->next;
  } else if (node->prev) {
    node->prev->next = nullptr;
    result = node->prev;
  }
  delete node;
  return result;
}

}  // namespace liste_detail

// Removes the node and frees its record (owning lists only).
template <typename Record>
Liste<Record>* DelRec(Liste<Record>* node) {
  if (!node) return nullptr;
  delete node->data;
  node->data = nullptr;
  return liste_detail::unlink(node);
}

// Frees the whole list and its records, from any node of it.
template <typename Record>
Liste<Record>* FreeListe(Liste<Record>* node) {
  while (node) node = DelRec(node);
  return nullptr;
}

// Frees the whole list's nodes but leaves the records to their owner.
template <typename Record>
Liste<Record>* FreeListeNodes(Liste<Record>* node) {
  while (node) node = liste_detail::unlink(node);
  return nullptr;
}

// Frees a list however the scope that holds it is left (a fatal stop that a
// test turns into an exception included): with its records, or only its
// nodes for a list that refers to records another list owns.
template <typename Record>
struct ScopedListe {
  explicit ScopedListe(Liste<Record>* held, bool owning = true) : list(held), owns_records(owning) {}
  ScopedListe(const ScopedListe&) = delete;
  ScopedListe& operator=(const ScopedListe&) = delete;
  ~ScopedListe() {
    if (owns_records) {
      FreeListe(list);
    } else {
      FreeListeNodes(list);
    }
  }

  Liste<Record>* list = nullptr;
  bool owns_records = true;
};
