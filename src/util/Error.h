// The program's one error type: a one-line message that travels up unchanged
// to the front end, which prints it.
#pragma once

#include <stdexcept>
#include <string>

namespace korvath {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace korvath
