#pragma once

#include "XmlTextScanner.h"

#include <charconv>
#include <optional>
#include <span>
#include <string_view>

namespace cindervale::unpack {

// A tag or attribute name without its prefix.
inline std::string_view LocalName(std::string_view name) noexcept
{
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The value of the attribute named so (with its prefix, as written), if there is one.
inline std::optional<std::string_view> AttributeValue(std::span<const XmlEvents::Attribute> attributes,
                                                      std::string_view name) noexcept
{
    for (const XmlEvents::Attribute& a : attributes) {
        if (a.name == name)
            return a.value;
    }
    return std::nullopt;
}

// The same by the name without its prefix.
inline std::optional<std::string_view> LocalAttributeValue(std::span<const XmlEvents::Attribute> attributes,
                                                           std::string_view local) noexcept
{
    for (const XmlEvents::Attribute& a : attributes) {
        if (LocalName(a.name) == local)
            return a.value;
    }
    return std::nullopt;
}

// A whole unsigned decimal number, and nothing else.
template <typename Unsigned> std::optional<Unsigned> ParseUnsigned(std::string_view text) noexcept
{
    Unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace cindervale::unpack
