#pragma once

#include <stdexcept>
#include <string>

namespace harrowick::update {

// A programming error inside the update task (a state looked up before it was registered, a
// failed write of the error line). It ends the task alone: update_task catches it at its
// boundary, reports it on standard error, and no further cycle runs. It never leaves the
// update module.
class UpdateTaskPanic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace harrowick::update
