package korvel.fake;

import java.lang.instrument.Instrumentation;

// A stand-in for the authlib-injector agent: tells that it ran and with what.
public final class Agent {
  public static void premain(String args, Instrumentation instrumentation) {
    System.out.println("agent: " + args);
  }
}
