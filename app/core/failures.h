#pragma once
// A failure as the user reads it, and the one way to let a failure go on purpose.

#include <QString>

#include <exception>

// The failure's own message: the server's text for an ApiError, the exception's text for any
// other; "Something went wrong." for something that is no exception at all.
QString failureText(std::exception_ptr failure);

// For a catch that lets a failure go on purpose (a best-effort step whose outcome changes
// nothing for the caller): logs the failure being handled, with where it happened, once, as a
// warning. Call it inside the catch block; it never throws.
void logLetGo(const char* where) noexcept;
