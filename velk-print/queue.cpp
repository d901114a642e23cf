// SPDX-License-Identifier: MIT
// The print queue's paper, through libcups: the document that velk-print
// sends to a queue is laid out for the paper the queue prints on.
#include "queue.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifdef VELK_PRINT_CUPS
#include <cups/cups.h>

// The queue's "media" option, where one is set, wins over the default that the printer reports.
// The paper's name points into the static string, so a second call changes the name held by a
// Paper from the first. On false, paper is left as it was.
bool QueuePaper(const std::string& printer, Paper& paper) {
  cups_dest_t* dest =
      cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.empty() ? nullptr : printer.c_str(), nullptr);
  if (dest == nullptr) return false;
  static std::string name;  // the paper's name lasts the run
  if (const char* media = cupsGetOption("media", dest->num_options, dest->options)) {
    name = media;
  } else if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
    ipp_attribute_t* media = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media");
    const char* value = media != nullptr ? ippGetString(media, 0, nullptr) : nullptr;
    // Copied here because the value belongs to the attributes that go with info.
    name = value != nullptr ? value : "";
    cupsFreeDestInfo(info);
  }
  cupsFreeDests(1, dest);
  // (a list such as "a4,tray1": its first part)
  name.erase(std::min(name.find(','), name.size()));
  // The name may be in any of three styles: PWG's (iso_a4_210x297mm), the older one (iso-a4) or a
  // PPD's (A4).
  const pwg_media_t* size = pwgMediaForPWG(name.c_str());
  if (size == nullptr) size = pwgMediaForLegacy(name.c_str());
  if (size == nullptr) size = pwgMediaForPPD(name.c_str());
  if (size == nullptr || size->width <= 0 || size->length <= 0) return false;
  name = size->ppd != nullptr ? size->ppd : size->pwg;
  // PWG sizes are in hundredths of a millimetre, 2540 to the inch: A4's 21000 by 29700 gives about
  // 595.28 by 841.89 points.
  paper = {name.c_str(), size->width * 72.0 / 2540, size->length * 72.0 / 2540};
  return true;
}

// Finds the jobs by title and time, with no job number needed; since is in seconds, like
// creation_time.
void TakeBackJobs(const std::string& printer, const std::string& title, long since) {
  cups_dest_t* dest =
      cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.empty() ? nullptr : printer.c_str(), nullptr);
  if (dest == nullptr) return;
  cups_job_t* jobs = nullptr;
  // The 1 asks for the user's own jobs only. A failed query gives no positive count, so the loop
  // is passed over.
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, dest->name, 1, CUPS_WHICHJOBS_ACTIVE);
  for (int i = 0; i < count; ++i) {
    if (jobs[i].creation_time >= since && title == jobs[i].title) {
      const bool cancelled =
          cupsCancelJob2(CUPS_HTTP_DEFAULT, dest->name, jobs[i].id, 0) == IPP_STATUS_OK;
      (void)std::fprintf(
          stderr,
          cancelled ? "velk-print: cancelled %s-%d, which lp had handed to the queue\n"
                    : "velk-print: %s-%d, which lp had handed to the queue, is left: cancel it\n",
          dest->name, jobs[i].id);
    }
  }
  cupsFreeJobs(count, jobs);
  cupsFreeDests(1, dest);
}

// From "request id is office-a4-17 (1 file(s))" it takes "office-a4-17", then queue "office-a4"
// and job 17. The last dash divides them, as a queue's name may hold dashes itself.
bool CancelRequest(const std::string& said) {
  constexpr std::string_view kLead = "request id is ";
  const std::size_t at = said.find(kLead);
  if (at == std::string::npos) return false;
  const std::size_t from = at + kLead.size();
  const std::string request = said.substr(from, said.find_first_of(" \n", from) - from);
  const std::size_t dash = request.rfind('-');
  if (dash == std::string::npos || dash == 0) return false;
  const std::string queue = request.substr(0, dash);
  char* end = nullptr;
  const long id = std::strtol(request.c_str() + dash + 1, &end, 10);
  // Zero must not pass: CUPS reads job 0 as the current job, and strtol gives 0 where no digits
  // follow the dash. The upper bound keeps the cast to int exact.
  return *end == 0 && id > 0 && id <= INT_MAX &&
         cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), static_cast<int>(id), 0) == IPP_STATUS_OK;
}

// Rounded, not truncated: 595.27 points is 20999.8 hundredths of a millimetre, which must become
// 21000. A size with no PWG name keeps the paper's own.
std::string MediaName(const Paper& paper) {
  const pwg_media_t* size =
      pwgMediaForSize(static_cast<int>(std::lround(paper.width * 2540 / 72)),
                      static_cast<int>(std::lround(paper.height * 2540 / 72)));
  return size != nullptr && size->pwg != nullptr ? size->pwg : paper.name;
}
#else
bool QueuePaper(const std::string& /*printer*/, Paper& /*paper*/) {
  return false;
}

// Without libcups the queue cannot be searched, so the user is told how to look.
void TakeBackJobs(const std::string& /*printer*/, const std::string& /*title*/, long /*since*/) {
  (void)std::fprintf(stderr,
                     "velk-print: lp was stopped: lpstat tells whether the queue took the job\n");
}

bool CancelRequest(const std::string& /*said*/) {
  return false;
}

std::string MediaName(const Paper& paper) {
  return paper.name;
}
#endif
