// Boost.URL's compiled part for the fuzz library (the main build has it in lib/deep_links.cpp).
#include <boost/url/src.hpp>
