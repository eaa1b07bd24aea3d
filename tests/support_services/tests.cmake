# The support services tests load the logger doubles and start the mutex holder.
add_dependencies(test_support_services partiallogger mutexholder TkSSlog)
