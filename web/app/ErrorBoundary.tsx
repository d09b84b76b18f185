import { Component, type ErrorInfo, type ReactNode } from "react";

interface Props {
  /** "page": inside the main area; "screen": around the whole app. */
  variant: "page" | "screen";
  /** A change of this key (the path) clears a caught error. */
  resetKey?: string;
  /** Offered as "Go to Home" where the frame can navigate. */
  onGoHome?: () => void;
  children?: ReactNode;
}

interface State {
  error: Error | null;
  resetKey?: string;
  /** Bumped by "Try again" to mount the page afresh. */
  attempt: number;
}

export function errorDetails(error: Error): string {
  return `${error.name}: ${error.message}\n${error.stack ?? ""}`;
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, resetKey: this.props.resetKey, attempt: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (props.resetKey !== state.resetKey) return { error: null, resetKey: props.resetKey };
    return null;
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("ErrorBoundary caught an error:", error, info.componentStack);
  }

  private retry = () => this.setState((s) => ({ error: null, attempt: s.attempt + 1 }));

  private copyDetails = () => {
    const { error } = this.state;
    if (!error) return;
    try {
      void navigator.clipboard?.writeText(errorDetails(error)).catch(() => {});
    } catch {
      // no clipboard: nothing to do
    }
  };

  render() {
    const { error, attempt } = this.state;
    if (!error) return <ResetOnAttempt key={attempt}>{this.props.children}</ResetOnAttempt>;
    const screen = this.props.variant === "screen";
    return (
      <div className={screen ? "error-boundary error-boundary--screen" : "error-boundary"} role="alert">
        <h1>Something went wrong</h1>
        <p>Something went wrong showing this page. Your plans are saved on this device.</p>
        <div className="error-boundary-actions">
          {screen ? (
            <>
              <button type="button" onClick={() => window.location.reload()}>
                Reload
              </button>
              <button type="button" onClick={this.copyDetails}>
                Copy details
              </button>
            </>
          ) : (
            <>
              <button type="button" onClick={this.retry}>
                Try again
              </button>
              {this.props.onGoHome ? (
                <button type="button" onClick={this.props.onGoHome}>
                  Go to Home
                </button>
              ) : null}
            </>
          )}
        </div>
      </div>
    );
  }
}

function ResetOnAttempt({ children }: { children?: ReactNode }) {
  return <>{children}</>;
}
