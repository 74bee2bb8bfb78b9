#pragma once
// The names a user gives a serial port on Windows, and the devices they
// stand for.

#include <string>
#include <string_view>

namespace romsend {

// "\\.\COM1".."\\.\COM4" for "com1".."com4" (any case), "\\.\COMn" for a
// word "COMn", the name itself for one beginning with "\\.\"; empty for
// anything else (a device path of another system, say).
std::wstring portDevicePath(std::string_view portName);

// True for "COMn" (any case, n a number) other than com1 to com4, which are
// keywords of the command line like every other.
bool isNumberedPort(std::string_view word);

// True for a name in the system's device namespace: "\\.\COM12",
// "\\.\CNCA0".
bool namesDevice(std::string_view word);

}  // namespace romsend
