/*
 * Joins the product constants into one banner line, with the address in parentheses.
 */
#include "base/product.h"

namespace dh::product {

std::string versionLine() {
    std::string s;
    s.append(name).append(" ").append(version).append(" - ").append(copyright);
    s.append(" (").append(url).append(")");
    return s;
}

}  // namespace dh::product
