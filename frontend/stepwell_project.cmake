# The program carries the project manager and the build.
target_link_libraries(stepwell PRIVATE ide_project)
