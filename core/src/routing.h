// Routing rules: the Routing table of Quorrel.mdb, one row per rule pairing
// a pattern (ptn_type, ptn) with a target (to_type and, by kind, to_faxlog,
// to_address or to_server). The fax core stores and returns these fields;
// the only kind it interprets is to_type 1, a fax log, for the relation
// delete that removes the rules leading into a deleted log.
//
// What it owns: nothing between calls. Every operation takes the routing
// session bits (0x20) around its one recordset and gives them back on every
// path; it may be called by a thread that already holds other bits (the
// fax-log delete holds 0x10 when it calls the relation delete).
//
// Invariants:
//   - Values are bound; the only SQL text chosen by a caller is the sort
//     fragment of the routing family's table (list_query.h).
//   - A rule added with an empty text leaves that column Null; a rule changed
//     with an empty text stores the empty text. Both list as the empty text.
//   - Nothing ties a rule to an existing fax log, and nothing here limits the
//     number of rules.
//
// Callers: the routing exports (exports_routing.cpp); the fax-log delete for
// QuorrelRoutingDeleteRelationEntry. Each operation traces itself
// (call_trace.h) and turns engine errors into kQuorrelBadArgument; anything
// else it throws is the export's to catch.
#pragma once

#include <cstdint>

#include "zep/quorrel.h"

namespace zep::quorrel {


// QuorrelRoutingGetList: with no list, or a query whose num is 0, the number
// of rules the query selects; otherwise 0 with up to num rules (every rule
// without a query) in the query's order. kQuorrelBadArgument for a sort code
// the routing family does not sort by (before any session) or an engine error
// while reading; kQuorrelBusy; kQuorrelTableNotOpened (a given list's num is 0).
int32_t RoutingGetList(QUORREL_ROUTINGLIST* list, const QUORREL_QUERY* query);

// QuorrelRoutingAddEntry: stores the rule (its id is ignored) and answers its
// new id. kQuorrelBadArgument for a null rule or an engine error;
// kQuorrelBusy; kQuorrelTableNotOpened.
int32_t RoutingAddEntry(const QUORREL_ROUTINGENTRY* entry);

// QuorrelRoutingDeleteEntry: deletes rule `id`. 0; kQuorrelBadArgument for
// id 0, an id without a rule or an engine error; kQuorrelBusy;
// kQuorrelTableNotOpened.
int32_t RoutingDeleteEntry(int32_t id);

// QuorrelRoutingSetEntry: rewrites every field of the rule entry->id. 0;
// kQuorrelBadArgument for a null rule, id 0, an id without a rule or an
// engine error; kQuorrelBusy; kQuorrelTableNotOpened.
int32_t RoutingSetEntry(const QUORREL_ROUTINGENTRY* entry);

// The relation delete: removes every rule whose to_faxlog is entry->to_faxlog
// (whatever its own to_type). The entry must have to_type 1; its other fields
// are only traced. 0, also when no rule matched; kQuorrelBadArgument for a
// null entry, a to_type other than 1 or an engine error; kQuorrelBusy;
// kQuorrelTableNotOpened. Takes the routing bits on top of what this thread
// holds, so the fax-log delete calls it inside its own session.
int32_t QuorrelRoutingDeleteRelationEntry(const QUORREL_ROUTINGENTRY* entry);

// The relation delete for fax log `faxlog_id`, with the record the fax-log
// delete passes: zero but for to_type 1 and to_faxlog.
int32_t delete_routing_of_fax_log(int32_t faxlog_id);

}  // namespace zep::quorrel
