# The program carries the project manager and the build.
target_link_libraries(frontend_program PUBLIC ide_project)
