// The global atom table, shared by every process of the user: names with a
// reference count that every add raises and every delete lowers; an atom
// exists while its count is above zero. Names compare without regard to
// letter case. String atoms are numbered from 0xC000 to 0xFFFF.
//
// The table is one small file in the user's runtime directory. Every
// operation reads it, and a change rewrites it whole, under one lock, so each
// call below is one step against every other process. A process that ends
// without deleting its atoms leaves them in the table. A damaged file reads
// as the entries that can still be read and is rewritten whole at the next
// change.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

using ATOM = uint16_t;

constexpr ATOM FirstStringAtom = 0xC000;
constexpr int MaxAtomNameLength = 255;
constexpr uint32_t MaxAtomReferences = 65535;

// Names a table file of its own for this process and its children, in place
// of the user's.
constexpr const char* AtomTableVariable = "GLOBAL_ATOM_TABLE";

// The atom of `name`, with one more reference; 0 when the name is empty, too
// long or holds a control character, when the table is full or the count at
// its limit, or when the table cannot be written.
ATOM GlobalAddAtom(const QString& name);
// The atom of `name`, or 0 when there is none.
ATOM GlobalFindAtom(const QString& name);
// Removes one reference: 0 on success, `atom` itself when there is no such
// atom or the table cannot be written.
ATOM GlobalDeleteAtom(ATOM atom);

// GlobalFindAtom for each name, from one reading of the table.
std::vector<ATOM> GlobalFindAtoms(const QStringList& names);
// GlobalDeleteAtom for each atom in turn, with one writing of the table.
std::vector<ATOM> GlobalDeleteAtoms(const std::vector<ATOM>& atoms);
// Adds the first of `names` that has no atom, in the same step as the
// look-ups, so that two processes never take the same name. `index` is its
// position; when every name is taken, or the add fails, nothing is added,
// `index` is -1 and the result 0.
ATOM GlobalAddFirstFreeAtom(const QStringList& names, int& index);

// The table file this process uses; empty when no usable place exists.
QString GlobalAtomTableFile();
