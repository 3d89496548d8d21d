#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace varnel {

// Base of every error the core raises; message() is the Chinese text a screen shows.
class VarnelError : public std::exception
{
public:
    const char *what() const noexcept override { return m_what.c_str(); }
    const std::string &message() const noexcept { return m_what; }

protected:
    explicit VarnelError(std::string message) : m_what(std::move(message)) { }
    void setMessage(std::string message) { m_what = std::move(message); }

private:
    std::string m_what;
};

// A response that breaks a record's wire shape. Feature clients map it to their own invalid-contract error.
class DecodingError : public std::exception
{
public:
    explicit DecodingError(std::string description) : m_description(std::move(description)) { }
    const char *what() const noexcept override { return m_description.c_str(); }
    const std::string &description() const noexcept { return m_description; }

private:
    std::string m_description;
};

// What a store shows for a failure: the error's own text when it has one (an HTTP error always has: its
// status text when the service sent no message), and a foreign exception's own text. The fallback, a contract
// or decoding text, is only for decoding failures (the JSON library's included) and errors without words.
std::string errorText(const std::exception_ptr &error, std::string_view fallback);

} // namespace varnel
