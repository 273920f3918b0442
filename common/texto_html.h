// Text placed inside HTML: the five characters that could end an element or
// an attribute value written as entities.
#pragma once

#include <string>
#include <string_view>

namespace estacao {

std::string escaparHTML(std::string_view texto);

}  // namespace estacao
