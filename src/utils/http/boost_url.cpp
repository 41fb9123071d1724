// The compiled part of Boost.URL. Debian's Boost ships no libboost_url, so its sources are built here,
// once, as the library's documentation allows for header-only use.
#include <boost/url/src.hpp>
