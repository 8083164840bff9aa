// Chooses the adapter from the --adapter option.
//   "sim" (or empty)                     the simulated QXA2740 board
//   "sim,state=FILE"                     the same, starting from the registers FILE
//                                        holds and writing them back to it at the end
//   "sim,latency=MS"                     the simulated board taking MS milliseconds
//                                        (0 to 1000, fractions allowed) per transfer,
//                                        as a USB adapter does; with state= in either order
//   "/dev/i2c-N"                         a Linux i2c-dev adapter
//   "name=ADAPTER"                       the i2c-dev adapter whose kernel name (as
//                                        i2cdetect -l lists it) is or contains ADAPTER
//   either with ",reset=gpiochipX:LINE"  the chip's reset on a GPIO line
#pragma once
#include <memory>
#include <string>

#include "link/Transport.h"

// Null with a message in error when the option is malformed (a bad latency
// value gives the reason), or when the state file exists but cannot be read.
// A well-formed option whose device is absent still gives a transport (it
// reports status 7).
std::unique_ptr<ITransport> CreateTransport(const std::string& option, std::string& error);
// The state file a well-formed sim option names ("sim,state=FILE", with or
// without latency=); empty for any other option.
std::string SimStateFile(const std::string& option);
