// The cause of a call as the C interface gives it (flatcsv_cause in flatcsv.h): what Status and
// Outcome hold, under the numbers that the header fixes for every version.
#ifndef FLATCSV_CONVERT_CAUSE_H_
#define FLATCSV_CONVERT_CAUSE_H_

#include "convert/call.h"
#include "flatcsv.h"
#include "status.h"

namespace flat {

// The header's number for a code and for a file.
int cause_code(Status::Code code);
int cause_file(FileRole file);

// The cause of a call that did not get to run: `status` alone (every other field 0).
flatcsv_cause cause_of(const Status& status);

// The cause of a call that ran or failed on the way: its status, the warning of schema.ini (set
// whether or not the conversion then ran) and the U+FFFDs written.
flatcsv_cause cause_of(const Outcome& outcome);

}  // namespace flat

#endif  // FLATCSV_CONVERT_CAUSE_H_
