// Chooses the adapter from the --adapter option, whose forms AdapterForms()
// lists (AdapterForms.h).
#pragma once
#include <memory>
#include <string>

#include "link/Transport.h"
#include "link/transports/AdapterDirectory.h"

// Null with a message in error when the option is malformed (a bad latency
// value gives the reason), or when the state file exists but cannot be read.
// A well-formed option whose device is absent still gives a transport (it
// reports status 7). usb= and serial= are looked up in directory; without
// one (a program that cannot ask the machine) they find no adapter.
std::unique_ptr<ITransport> CreateTransport(const std::string& option, std::string& error,
                                            std::shared_ptr<IAdapterDirectory> directory = nullptr);
// Why option is no adapter: the value a form got wrong ("bad USB port path
// ..."), else the list of forms.
std::string AdapterOptionRefusal(const std::string& option);
// The state file a well-formed sim option names ("sim,state=FILE", with or
// without latency=); empty for any other option.
std::string SimStateFile(const std::string& option);
