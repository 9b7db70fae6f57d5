# Removes from the built site every file it no longer has (one renamed or deleted in web/), so
# that the site, which the service worker keeps and the release ships, holds exactly its files.
# Usage: cmake -DSITE=DIR -DKEEP=NAME;NAME;... -P prune_site.cmake   (names relative to DIR)
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE found RELATIVE ${SITE} ${SITE}/*)
foreach(name ${found})
  if(NOT name IN_LIST KEEP AND NOT name STREQUAL "sw.js")
    message(STATUS "The site no longer has ${name}: removed")
    file(REMOVE ${SITE}/${name})
  endif()
endforeach()
