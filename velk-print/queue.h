// SPDX-License-Identifier: MIT
// The print queue's paper, as CUPS tells it.
#pragma once

#include <string>

#include "papers.h"

/// The paper that the queue (empty: the default destination) prints on by
/// default: the user's media for it (lpoptions), else the queue's
/// media-default.  False where CUPS cannot tell (no server, no such queue,
/// or velk-print built without libcups).
bool QueuePaper(const std::string& printer, Paper& paper);

/// Cancels the jobs of this user on the queue that lp made from the time
/// given on, with this title, and says so on stderr: what an lp that was
/// stopped may have handed over.  Where velk-print has no libcups, it says
/// where to look.
void TakeBackJobs(const std::string& printer, const std::string& title, long since);

/// Cancels the job of lp's line ("request id is q-83 (1 file(s))"):
/// false where it cannot (no such job, no libcups).
bool CancelRequest(const std::string& said);

/// The paper's name for lp's -o media: its PWG name, which CUPS matches
/// with the printer's papers by size (without libcups, libpaper's name).
std::string MediaName(const Paper& paper);
